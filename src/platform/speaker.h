// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

namespace dazi {

// The speaker beep: a tone of the given frequency and length. Silent where there is no audio
// output; it never reports anything and never blocks the caller.
class Speaker {
  public:
    virtual ~Speaker() = default;
    virtual void beep(int hz, int ms) = 0;
};

// Plays a sine tone on the default audio output through Qt Multimedia. The sound libraries are
// loaded with the first beep, from a module of their own, so that starting the program does not
// wait for them; without the module the beep is silent.
class AudioSpeaker final : public Speaker {
  public:
    AudioSpeaker();
    ~AudioSpeaker() override;
    // One speaker owns its sound output; a copy would share it.
    AudioSpeaker(const AudioSpeaker&) = delete;
    AudioSpeaker& operator=(const AudioSpeaker&) = delete;
    void beep(int hz, int ms) override;

  private:
    bool triedToLoad_ = false;
    std::unique_ptr<Speaker> output_;
};

}  // namespace dazi
