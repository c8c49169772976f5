/*
 * Builds a proxy under its sound's ID.
 */
#include "AudioSourceProxy.h"

#include "Common/Exceptions.h"

namespace Korvanesh::GUI {
namespace {

int SourceID(const AudioSource::pointer& source) {
    if (!source)
        throw InvalidArgument("AudioSourceProxy: no audio source given");
    return source->GetID();
}

} // namespace

// The base is initialized first, so SourceID reads the pointer before the member takes it over.
AudioSourceProxy::AudioSourceProxy(AudioSource::pointer source)
    : JSProxyable(SourceID(source)), Source(std::move(source)) {}

} // namespace Korvanesh::GUI
