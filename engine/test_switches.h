// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Switches that make the program misbehave on purpose, for tests and benchmarks: they are read
// from the environment only in builds made with TRIMBLY_TEST_SWITCHES (development builds; never
// a release or the package), and are off in every other build whatever the environment says.

// Environment variables of the switches.
inline constexpr const char* kTestReadDelayVariable = "TRIMBLY_TEST_READ_DELAY_MS";
inline constexpr const char* kTestAbortVariable = "TRIMBLY_TEST_ABORT_AT_PERCENT";

// Whether this build reads the switches at all.
bool TestSwitchesBuiltIn();

// Milliseconds that every read of a media file through the engine's own reader waits first (a
// slow network share); 0 when off.
int TestReadDelayMs();

// The job's total percentage at which trimbly-cli aborts (SIGABRT), as a crash in a decoder
// would end it; -1 when off.
int TestAbortAtPercent();
