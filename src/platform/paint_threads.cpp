// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/paint_threads.h"

#include <algorithm>
#include <latch>
#include <memory>

namespace dazi {

PaintThreadsStart::PaintThreadsStart(QThreadPool* pool)
    : thread_([pool] {
          // Each task holds its thread until all have started, so that each gets a thread of its
          // own; never more of them than the pool may run at once, or the last would wait for
          // ever.
          const int count = std::clamp(pool->maxThreadCount(), 1, kStarted);
          auto started = std::make_shared<std::latch>(count);
          for (int i = 0; i < count; ++i) {
              pool->start([started] { started->arrive_and_wait(); });
          }
      }) {}

PaintThreadsStart::~PaintThreadsStart() {
    thread_.join();
}

}  // namespace dazi
