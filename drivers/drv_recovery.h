// Keeps a display going through bus faults. The bus layers report every
// failed transfer here; an error that means the device is gone or silent
// marks the display lost (one line logged), nothing touches the bus from
// then on, and the main loop's timers call the driver's reconnect on a
// backoff schedule until it succeeds (one more line). No thread, no polling:
// between attempts the daemon sleeps. The HD44780 core installs it.
#pragma once

using drv_recovery_reconnect_fn = int (*)(void);  // 0 once the display is back as it was

// The wait before reconnect attempt n (0 first): 1 s, doubling, at most 30 s.
int drv_recovery_backoff_ms(int attempt);
// True for the errors of a device that is gone or not answering: ENODEV,
// ENXIO, EIO, EREMOTEIO, ETIMEDOUT (i2c-dev and ppdev after an unplug or
// without an acknowledge).
bool drv_recovery_is_loss(int err);

// From now on failures of driver's display are recovered through reconnect.
void drv_recovery_init(const char *driver, drv_recovery_reconnect_fn reconnect);
// Back to the initial state: no display watched, a pending attempt is void.
void drv_recovery_quit(void);

// A bus layer's transfer on device failed with err (an errno). True when it
// meant the device is lost (before init and after quit: false, nothing kept).
bool drv_recovery_failed(const char *device, int err);
// A start whose device is not there yet (err: ENOENT): lost from the start,
// so the display is loaded through reconnect once it appears.
void drv_recovery_absent(const char *device, int err);
// True while the bus must be left alone: lost, and no attempt is running
// (or the running one has failed already).
bool drv_recovery_offline(void);
