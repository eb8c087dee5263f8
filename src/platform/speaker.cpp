// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/speaker.h"

#include <QLibrary>

#include "platform/program_modules.h"

namespace dazi {

namespace {

using CreateSpeaker = Speaker* (*)();

}  // namespace

AudioSpeaker::AudioSpeaker() = default;

AudioSpeaker::~AudioSpeaker() = default;

void AudioSpeaker::beep(int hz, int ms) {
    if (hz <= 0 || ms <= 0) {
        return;
    }
    if (!triedToLoad_) {
        triedToLoad_ = true;
        for (const QString& candidate : programModuleCandidates(QStringLiteral("dazi-beep"))) {
            QLibrary module(candidate);
            // The module stays loaded for the rest of the run: the output lives in it.
            module.setLoadHints(QLibrary::PreventUnloadHint);
            if (auto create =
                    reinterpret_cast<CreateSpeaker>(module.resolve("dazi_create_audio_speaker"))) {
                output_.reset(create());
                break;
            }
        }
    }
    if (output_) {
        output_->beep(hz, ms);
    }
}

}  // namespace dazi
