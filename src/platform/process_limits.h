// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace dazi {

// Raises the process's limit of open files to the most the system allows it. A teacher machine
// serves every student's connection at once and sizes its limit of connections from this one;
// the usual default of 1024 would cap a room at a few hundred machines.
void raiseOpenFileLimit();

// The process's limit of open files now, or -1 when it sets none.
long long openFileLimit();

// The files the process holds open now (descriptors of every kind, inherited ones included), or
// -1 when that cannot be told.
long long openFileCount();

// Lowers the calling thread's share of the processor (its nice value, by steps): for threads whose
// work may wait a moment (stores, uploads) beside the threads that answer the room. Raising a
// thread's nice value needs no privilege; a failure leaves the thread as it was.
void lowerCurrentThreadPriority(int niceSteps);

}  // namespace dazi
