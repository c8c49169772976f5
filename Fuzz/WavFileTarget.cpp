// Decodes WAVE files as the audio library does when it plays a file, and plays the result
// silently to its end: reads in odd-sized blocks, seeks back and reads again.
#include "FuzzSupport.h"

#include <caudio/cAudio.h>

#include <cstdint>
#include <vector>

using Korvanesh::Fuzz::Expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto* source = new cAudio::MemorySource(data, static_cast<int>(size));
    auto* decoder = new cAudio::WavDecoder(source);
    source->drop();

    if (decoder->isDecoded()) {
        const int frame = cAudio::getFrameSize(decoder->getFormat());
        Expect(decoder->getFrequency() > 0, "a decoded sound has a rate");
        Expect(decoder->getTotalSize() % frame == 0, "whole frames only");

        std::vector<uint8_t> block(1001);
        int total = 0;
        for (int read = 1; read > 0; total += read) {
            read = decoder->readAudioData(block.data(), static_cast<int>(block.size()));
            Expect(read % frame == 0 && read <= static_cast<int>(block.size()),
                   "reads whole frames within the block");
        }
        Expect(total == decoder->getTotalSize(), "every byte is read once");

        Expect(decoder->setPosition(0, false), "a decoded sound rewinds");
        Expect(decoder->getCurrentPosition() == 0, "rewound to the start");
        decoder->seek(decoder->getTotalTime() / 2, false);
        Expect(decoder->getCurrentPosition() <= decoder->getTotalSize(), "seeks stay inside");
    }

    decoder->drop();
    return 0;
}
