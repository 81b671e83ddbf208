// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The read thread: demuxes packets into the two packet queues and performs the latest seek.

struct PlayerState;

void ReadThread(PlayerState& state);
