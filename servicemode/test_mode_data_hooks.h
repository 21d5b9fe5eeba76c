// What the service-mode program asks of its settings-data side: the record library, the settings
// records with their data manager, and the platform's network client. The program calls these in
// its start-up, frame and shut-down order; the data side defines them.
#pragma once

#include <cstdint>
#include <string>

class IRkvIO;

struct TestModePlatformSetup {
    std::string runDirectory;  // the run directory (empty: the platform's defaults)
    IRkvIO* io = nullptr;      // the I/O object (may be null)
};

// Start-up: the record library, then (after the window) the network client in service mode.
void startRecordLibrary(const TestModePlatformSetup& setup);
void startNetworkClient(const TestModePlatformSetup& setup);
// Creates the data manager and the record holders and starts reading every record set.
void createSettingData();
// No record set has a read or write in progress.
bool isRecordIoIdle();
// Applies the records read (defaults for those that could not be read); once, when idle.
void applyLoadedSettingData();
// Hands the system settings' time window to the network client when it is switched on.
void applyTimeWindow();
// Starts writing every record set; the number of writes queued.
int32_t saveAllRecords();
// Once a frame, after drawing.
void stepNetworkClient();
// Shut-down: the holders and the manager; the network client; the record library.
void deleteSettingData();
void stopNetworkClient();
void stopRecordLibrary();
