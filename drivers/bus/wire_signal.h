// How a Wire.* value names one of the eight data outputs that the I2C
// expanders and the parallel port's data register both have (DB0..DB7, in
// any case), and what is said of one that names none. Shared by those
// buses, so that they read a wiring alike.
#pragma once

// 0..7 for DB0..DB7; -1 for any other value.
int wire_data_output(const char *signal);
// The error for a signal that is neither a data output nor GND, on the wire
// name that the bus calls a kind ("wire", "data line").
void wire_data_refused(const char *driver, const char *kind, const char *name, const char *signal);
