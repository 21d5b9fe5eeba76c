// The main menu's child forms, by item.
#include "servicemode/test_mode_form_save.h"
#include "servicemode/test_mode_form_setting.h"
#include "servicemode/test_mode_main_form.h"
#include "servicemode/test_mode_test_forms.h"

// Makes a new form on each call and keeps no pointer to it. The item numbers are the link to the
// main menu, so a change of order there must be made here too.
zq::ZQTestModeForm* createMainMenuChildForm(zq::ZQTestModeContext* context, int32_t item) {
    switch (item) {
        case 0:
            return new CTestModeForm_MonitorTest(context);
        case 1:
            return new CTestModeForm_IOTest(context);
        case 2:
            return new CTestModeForm_NetworkTest(context);
        case 3:
            return new CTestModeForm_NetworkSetting(context);
        case 4:
            return new CTestModeForm_SoundTest(context);
        case 5:
            return new CTestModeForm_SystemSetting(context);
        case 6:
            return new CTestModeForm_GameSetting(context);
        case 7:
            return new CTestModeForm_FactorySetting(context);
        // Any other number, negative ones included, gives null, which the caller must expect.
        default:
            return nullptr;
    }
}
