// A connection's send books on their own, with an owner that only records what it is asked: the
// round-trip estimate, which sendings an acknowledgement finishes, and the back-off that only
// acknowledgements of something new hold off
#include "Networking/SendBooks.h"

#include "Common/Logger.h"
#include "Networking/RequestMessages.h"
#include "Networking/ResponseMessages.h"

#include <catch2/catch.hpp>

#include <string>
#include <vector>

using namespace Korvanesh;

namespace {

constexpr int64_t UNACKNOWLEDGED_TIMEOUT_MS = 30000;

//! Puts every message in a packet of its own, at the time the test set
class RecordingOwner final : public SendBooks::Owner {
public:
    SendBooks::Sending QueueAgain(const NetworkRequest&, uint32_t number) override {
        return Queue(number);
    }
    SendBooks::Sending QueueAgain(const NetworkResponse&, uint32_t number) override {
        return Queue(number);
    }
    [[nodiscard]] bool IsQueued(uint32_t) const override { return false; }
    void OnSendingFailed(uint32_t packetid) override { Failed.push_back(packetid); }
    void CloseUndelivered(const std::string& reason) override { CloseReason = reason; }
    [[nodiscard]] bool IsClosed() const override { return !CloseReason.empty(); }
    LErrorReporter& GetPeerLog() override { return Logger::Log(); }

    SendBooks::Sending Queue(uint32_t number) {
        Sendings.push_back({++LastPacketId, Now});
        Numbers.push_back(number);
        return Sendings.back();
    }

    int64_t Now = 0;
    uint32_t LastPacketId = 1000;
    std::vector<SendBooks::Sending> Sendings;
    std::vector<uint32_t> Numbers;
    std::vector<uint32_t> Failed;
    std::string CloseReason;
};

struct BooksFixture {
    //! A critical response sent now under the number, in a packet of its own
    std::shared_ptr<SentResponse> SendResponse(uint32_t number) {
        const SendBooks::Sending sending = Owner.Queue(number);
        auto record = std::make_shared<SentResponse>(
            sending.PacketId, number, RECEIVE_GUARANTEE::Critical,
            std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::ServerHeartbeat), sending.Time);
        Books.AddResponse(record);
        return record;
    }

    //! The peer acknowledges the one packet now
    void Acknowledge(uint32_t packetid) {
        static constexpr uint8_t ONE_ID = 1;
        Books.Acknowledge(MarkedIds{packetid, &ONE_ID, 1}, packetid, Owner.Now);
    }

    //! Moves the clock by step until it reaches time, walking the books at each step
    void WalkUntil(int64_t time, int64_t step = 1, int64_t lastreceivetime = 0) {
        while (Owner.Now < time && !Owner.IsClosed()) {
            Owner.Now += step;
            Books.CheckLost(Owner.Now, lastreceivetime, UNACKNOWLEDGED_TIMEOUT_MS);
        }
    }

    //! The times at which the number went out
    [[nodiscard]] std::vector<int64_t> SendTimes(uint32_t number) const {
        std::vector<int64_t> times;
        for (size_t i = 0; i < Owner.Numbers.size(); ++i) {
            if (Owner.Numbers[i] == number)
                times.push_back(Owner.Sendings[i].Time);
        }
        return times;
    }

    RecordingOwner Owner;
    SendBooks Books{Owner};
};

} // namespace

TEST_CASE("The round-trip estimate sets the wait before a resend within its floor and ceiling",
          "[networking][sendbooks]") {
    struct Case {
        const char* Name;
        std::vector<int64_t> Samples;
        int64_t Wait;
    };
    const std::vector<Case> cases = {
        {"no sample", {}, RoundTripEstimate::MIN_WAIT_MS},
        // Half the first sample is its variation: 1500 + 4 x 750
        {"one sample of 1.5 s", {1500}, 4500},
        {"one sample of 3 s", {3000}, 9000},
        {"a quick path", {20, 25, 18, 30}, RoundTripEstimate::MIN_WAIT_MS},
        {"a negative sample counts as none", {-500}, RoundTripEstimate::MIN_WAIT_MS},
        {"a sample of ten minutes", {600000}, RoundTripEstimate::MAX_WAIT_MS},
        // The round trip moves an eighth of the way to the second sample, the variation a
        // quarter of the way to their difference
        {"a second sample", {1000, 2000}, 1125 + 4 * 625},
    };
    for (const auto& check : cases) {
        INFO(check.Name);
        RoundTripEstimate estimate;
        for (const int64_t sample : check.Samples)
            estimate.AddSample(sample);
        CHECK(estimate.GetResendWait() == check.Wait);
    }

    // A steady path: the variation dies away, down to the least margin
    RoundTripEstimate steady;
    for (int i = 0; i < 40; ++i)
        steady.AddSample(3000);
    CHECK(steady.GetSmoothedMs() == Approx(3000));
    CHECK(steady.GetResendWait() == 3000 + RoundTripEstimate::MIN_MARGIN_MS);

    // A path that slows down: the wait follows it up within a few samples
    RoundTripEstimate slowing;
    for (int i = 0; i < 20; ++i)
        slowing.AddSample(100);
    for (int i = 0; i < 4; ++i)
        slowing.AddSample(2000);
    CHECK(slowing.GetResendWait() > 2000);
}

TEST_CASE("An acknowledgement of any kept sending of a message finishes it and measures the "
          "round trip from that sending",
          "[networking][sendbooks]") {
    BooksFixture fixture;
    const auto record = fixture.SendResponse(7);
    // The peer acknowledges nothing: sent at 0, 1001, 3002, 7003 and 15004, each wait twice the
    // one before
    fixture.WalkUntil(15004);
    REQUIRE(fixture.SendTimes(7) == std::vector<int64_t>{0, 1001, 3002, 7003, 15004});
    REQUIRE(fixture.Books.GetSendingCount() == SendBooks::KEPT_SENDINGS);

    // One of the sendings is acknowledged 500 ms later: the earlier ones were pushed out of the
    // books by the later ones, the kept ones finish the message
    const auto sending = static_cast<size_t>(GENERATE(0, 1, 2, 3, 4));
    CAPTURE(sending);
    fixture.Owner.Now = 15504;
    fixture.Acknowledge(fixture.Owner.Sendings[sending].PacketId);
    if (sending + SendBooks::KEPT_SENDINGS < 5) {
        CHECK(record->Status == SentNetworkThing::STATUS_WAITING);
        CHECK_FALSE(fixture.Books.GetRoundTrip().HasSamples());
        return;
    }
    CHECK(record->Status == SentNetworkThing::STATUS_SUCCEEDED);
    CHECK(fixture.Books.GetRoundTrip().GetSmoothedMs() ==
          Approx(15504 - fixture.Owner.Sendings[sending].Time));
    // Nothing more goes, and the walk drops what it kept
    fixture.WalkUntil(60000, 100);
    CHECK(fixture.Owner.Sendings.size() == 5);
    CHECK(fixture.Books.GetSendingCount() == 0);
    CHECK(fixture.Books.GetMessagesInFlight() == 0);
}

TEST_CASE("A critical request is delivered by an acknowledgement of an earlier sending and is "
          "not sent again",
          "[networking][sendbooks]") {
    BooksFixture fixture;
    const SendBooks::Sending first = fixture.Owner.Queue(3);
    const auto request = std::make_shared<SentRequest>(
        first.PacketId, 3, RECEIVE_GUARANTEE::Critical,
        std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::Echo), first.Time);
    fixture.Books.AddRequest(request);
    fixture.WalkUntil(1001);
    REQUIRE(fixture.Owner.Sendings.size() == 2);

    // The first sending's acknowledgement comes after the resend, as on a path of 1.2 s
    fixture.Owner.Now = 1200;
    fixture.Acknowledge(first.PacketId);
    CHECK(request->DeliveredTime == 1200);
    fixture.WalkUntil(30000, 100);
    CHECK(fixture.Owner.Sendings.size() == 2);
    CHECK(request->Status == SentNetworkThing::STATUS_WAITING);
    CHECK(fixture.Books.GetWaitingRequestCount() == 1);
    CHECK(fixture.Books.TakeAnsweredRequest(3) == request);
    CHECK(fixture.Books.GetWaitingRequestCount() == 0);
}

TEST_CASE("The wait before a resend doubles while acknowledgements finish nothing new, "
          "acknowledgements of old packets included, and starts anew after one that does",
          "[networking][sendbooks]") {
    BooksFixture fixture;
    // Something the peer did acknowledge, on a quick path
    const auto earlier = fixture.SendResponse(1);
    fixture.Owner.Now = 10;
    fixture.Acknowledge(earlier->PacketId);
    REQUIRE(earlier->Status == SentNetworkThing::STATUS_SUCCEEDED);
    fixture.Owner.Now = 20;
    const auto waiting = fixture.SendResponse(2);

    // Each second the peer acknowledges something: the old packet again, or a new message
    const bool news = GENERATE(false, true);
    CAPTURE(news);
    uint32_t number = 100;
    for (int64_t second = 1; second <= 16; ++second) {
        fixture.WalkUntil(second * 1000 - 500);
        if (news) {
            const auto fresh = fixture.SendResponse(number++);
            fixture.Owner.Now += 10;
            fixture.Acknowledge(fresh->PacketId);
        } else {
            fixture.Acknowledge(earlier->PacketId);
        }
    }
    fixture.WalkUntil(16000);

    const auto times = fixture.SendTimes(2);
    CHECK(waiting->Status == SentNetworkThing::STATUS_WAITING);
    if (news) {
        // Resent each time its wait ran out
        CHECK(times.size() == 16);
    } else {
        CHECK(times == std::vector<int64_t>{20, 1021, 3022, 7023, 15024});
        CHECK(waiting->Backoff == 4);
    }
}

TEST_CASE("A critical message resent to a peer that sends but acknowledges nothing closes the "
          "connection after the unacknowledged time-out, and one acknowledged with anything, old "
          "packets included, after the time-out",
          "[networking][sendbooks]") {
    BooksFixture fixture;
    const auto earlier = fixture.SendResponse(1);
    fixture.Owner.Now = 10;
    fixture.Acknowledge(earlier->PacketId);
    fixture.Owner.Now = 20;
    const auto waiting = fixture.SendResponse(2);

    struct Case {
        const char* Name;
        //! What the peer does each second
        int Kind;
        int64_t ClosedAfter;
        const char* Reason;
    };
    constexpr int NORMAL_PACKETS = 0;
    constexpr int OLD_ACKNOWLEDGEMENTS = 1;
    constexpr int NEW_ACKNOWLEDGEMENTS = 2;
    const Case check = GENERATE_COPY(values<Case>({
        {"sends but acknowledges nothing", NORMAL_PACKETS, UNACKNOWLEDGED_TIMEOUT_MS,
         " resent for 30000 ms to a peer that sends but acknowledged nothing"},
        // It receives, if not this message: the resends may yet get through
        {"sends and acknowledges its old packet again", OLD_ACKNOWLEDGEMENTS, SendBooks::TIMEOUT_MS,
         " not delivered within 180000 ms"},
        {"acknowledges other messages", NEW_ACKNOWLEDGEMENTS, SendBooks::TIMEOUT_MS,
         " not delivered within 180000 ms"},
    }));
    CAPTURE(check.Name);

    uint32_t number = 100;
    int64_t lastreceive = 0;
    for (int64_t second = 1; second <= 200 && !fixture.Owner.IsClosed(); ++second) {
        fixture.WalkUntil(second * 1000, 1, lastreceive);
        lastreceive = fixture.Owner.Now;
        if (check.Kind == OLD_ACKNOWLEDGEMENTS)
            fixture.Acknowledge(earlier->PacketId);
        else if (check.Kind == NEW_ACKNOWLEDGEMENTS)
            fixture.Acknowledge(fixture.SendResponse(number++)->PacketId);
    }
    REQUIRE(fixture.Owner.IsClosed());
    CHECK(fixture.Owner.Now == 20 + check.ClosedAfter + 1);
    CHECK(fixture.Owner.CloseReason ==
          "critical message ResponseServerHeartbeat number: 2" + std::string(check.Reason));
    CHECK(waiting->Status == SentNetworkThing::STATUS_WAITING);
}
