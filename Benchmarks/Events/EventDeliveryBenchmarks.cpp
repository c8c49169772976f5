// One generic event handed to its one receiver while other receivers listen to many other names,
// each 4,000 characters long, as a page that listens to everything it can would make them: the
// delivery finds its receiver by the event's name, so its time stays that of the receiver's call
// however many other names there are.
#include "Events/CallableObject.h"
#include "Events/Event.h"
#include "Events/EventHandler.h"

#include "SmokeRun.h"

#include <benchmark/benchmark.h>
#include <boost/intrusive_ptr.hpp>

#include <string>

using namespace Korvanesh;

namespace {

//! Counts the generic events it hears
class CountingReceiver : public CallableObject {
public:
    int OnEvent(Event*) override { return 0; }
    int OnGenericEvent(GenericEvent*) override {
        ++Heard;
        return 0;
    }

    int64_t Heard = 0;
};

void BM_GenericEventDelivery(benchmark::State& state) {
    EventHandler handler;
    CountingReceiver others;
    for (int64_t i = 0; i < state.range(0); ++i)
        handler.RegisterForEvent(&others, std::string(4000, 'x') + std::to_string(i));
    CountingReceiver receiver;
    handler.RegisterForEvent(&receiver, "PlayerMouseHover");

    const boost::intrusive_ptr<GenericEvent> event(new GenericEvent("PlayerMouseHover"), false);
    for (auto _ : state)
        handler.CallEvent(event);

    state.counters["other names"] = static_cast<double>(state.range(0));
    state.counters["heard"] = static_cast<double>(receiver.Heard);
    handler.Release();
}

} // namespace

BENCHMARK(BM_GenericEventDelivery)->Arg(0)->Arg(256)->Arg(Benchmarks::Amount<int64_t>(60'000, 600));
