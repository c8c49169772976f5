// Decodes WAVE files as the audio library does when it plays a file, and plays the result
// silently to its end: reads in odd-sized blocks, seeks back and reads again. The head of the
// file, looked at before it is read, bounds what it decodes to.
#include "FuzzSupport.h"

#include <caudio/cAudio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

using Korvanesh::Fuzz::Expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t reads = 0;
    const cAudio::WavFileHead head =
        cAudio::inspectWavFile(size, [&](uint64_t offset, void* buffer, size_t count) {
            ++reads;
            const size_t copied = offset < size ? std::min<size_t>(count, size - offset) : 0;
            std::memcpy(buffer, data + offset, copied);
            return copied;
        });
    Expect(reads <= 2 + 64 + 1, "the head is read a few bytes a chunk");

    auto* source = new cAudio::MemorySource(data, static_cast<int>(size));
    auto* decoder = new cAudio::WavDecoder(source);
    source->drop();
    Expect(!decoder->isDecoded() || head.Problem.empty(), "a refused file is not decoded");

    if (decoder->isDecoded()) {
        const int frame = cAudio::getFrameSize(decoder->getFormat());
        Expect(static_cast<uint64_t>(decoder->getTotalSize()) <= head.SampleBytes &&
                   head.SampleBytes <= cAudio::MAX_SOUND_SAMPLE_BYTES,
               "a sound decodes to no more than its head allows");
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
