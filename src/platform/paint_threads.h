// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QThreadPool>
#include <thread>

namespace dazi {

// Qt's raster paint engine cuts a large fill (an antialiased outline, a gradient: the panel of a
// styled button) into parts for the threads of the global thread pool, and the first such fill
// starts those threads: in the middle of the main window's first paint, which then waits for
// each new thread to be made and scheduled. This starts them beforehand, from a thread of its
// own while Qt connects to the display; they then wait in the pool, as they do after any paint
// (until the pool's expiry time).
class PaintThreadsStart {
  public:
    explicit PaintThreadsStart(QThreadPool* pool = QThreadPool::globalInstance());
    ~PaintThreadsStart();
    PaintThreadsStart(const PaintThreadsStart&) = delete;
    PaintThreadsStart& operator=(const PaintThreadsStart&) = delete;

    // How many threads a fill is cut into at most: a batch of 256 spans in parts of 64.
    static constexpr int kMostParts = 4;
    // How many are started: two fills' worth. The threads of a fill go back to waiting only a
    // moment after it ends, and the next fill, right after it, would otherwise find none waiting
    // and start new ones in the middle of the paint.
    static constexpr int kStarted = 2 * kMostParts;

  private:
    std::thread thread_;
};

}  // namespace dazi
