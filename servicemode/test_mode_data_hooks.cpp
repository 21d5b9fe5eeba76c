// The program's settings-data side until the records and the network client are attached: no
// records (nothing is read or written) and no network client.
#include "servicemode/test_mode_data_hooks.h"

void startRecordLibrary(const TestModePlatformSetup&) {}
void startNetworkClient(const TestModePlatformSetup&) {}
void createSettingData() {}
bool isRecordIoIdle() { return true; }
void applyLoadedSettingData() {}
void applyTimeWindow() {}
int32_t saveAllRecords() { return 0; }
void stepNetworkClient() {}
void deleteSettingData() {}
void stopNetworkClient() {}
void stopRecordLibrary() {}
