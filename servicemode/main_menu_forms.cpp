// The main menu's child forms until the test, settings and save forms are attached: none, so
// every item but the last shows its texts and deciding it ends the menu like the exit item.
#include "servicemode/test_mode_main_form.h"

zq::ZQTestModeForm* createMainMenuChildForm(zq::ZQTestModeContext*, int32_t) { return nullptr; }
