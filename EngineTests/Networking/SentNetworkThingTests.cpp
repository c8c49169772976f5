/*
 * Checks the record kept of one sent message, from waiting to its single, final outcome.
 * OnFinalized or SetWaitStatus finishes a record, which sets the status, runs the callback and,
 * for a response, then drops the message. GetStatus lets a worker thread wait for that outcome.
 * The tests use the real clock, so times are checked against readings taken just before and after
 * the call.
 */
#include "Networking/SentNetworkThing.h"

#include "Common/Time.h"
#include "Networking/NetworkRequest.h"
#include "Networking/ResponseMessages.h"

#include <catch2/catch.hpp>

#include <thread>

using namespace Korvanesh;

namespace {

// Passes no send time, so the record takes the current time by itself, which the first test relies
// on.
std::shared_ptr<SentRequest> MakeRecord() {
    return std::make_shared<SentRequest>(1001, 1, RECEIVE_GUARANTEE::Critical,
                                         std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::Echo));
}

} // namespace

TEST_CASE("A new record waits", "[networking][sent]") {
    const int64_t before = Time::GetTimeMs64();
    const auto record = MakeRecord();
    const int64_t after = Time::GetTimeMs64();

    CHECK(record->PacketId == 1001);
    CHECK(record->MessageNumber == 1);
    CHECK(record->Guarantee == RECEIVE_GUARANTEE::Critical);
    CHECK(record->Attempts == 1);
    CHECK(record->Status == SentNetworkThing::STATUS_WAITING);
    CHECK(record->ConfirmTime == 0);
    CHECK(!record->Callback);
    // Equality has to be allowed on both sides, since all three readings can fall within one
    // millisecond.
    CHECK(record->SendTime >= before);
    CHECK(record->SendTime <= after);
}

TEST_CASE("Finishing stores the confirm time only of timed successes", "[networking][sent]") {
    struct Case {
        bool Timed;
        bool Succeeded;
        int32_t Status;
        bool TimeStored;
        // What ConfirmTime holds when no time is stored: 0 for a record never set as timed, 1 for
        // a timed one that failed. Neither is a real time, so code reading the field must tell
        // both apart from one.
        int64_t ConfirmTimeOtherwise;
    };
    const std::vector<Case> cases = {
        {true, true, SentNetworkThing::STATUS_SUCCEEDED, true, 0},
        {false, true, SentNetworkThing::STATUS_SUCCEEDED, false, 0},
        {true, false, SentNetworkThing::STATUS_FAILED, false, 1},
        {false, false, SentNetworkThing::STATUS_FAILED, false, 0},
    };
    for (const auto& check : cases) {
        INFO("timed " << check.Timed << ", succeeded " << check.Succeeded);
        const auto record = MakeRecord();
        // Has to come before OnFinalized, which decides there and then whether to store the time.
        if (check.Timed)
            record->SetAsTimed();

        const int64_t before = Time::GetTimeMs64();
        record->OnFinalized(check.Succeeded);
        const int64_t after = Time::GetTimeMs64();

        CHECK(record->Status == check.Status);
        if (check.TimeStored) {
            CHECK(record->ConfirmTime >= before);
            CHECK(record->ConfirmTime <= after);
        } else {
            CHECK(record->ConfirmTime == check.ConfirmTimeOtherwise);
        }
    }
}

TEST_CASE("The callback runs once, when the record finishes", "[networking][sent]") {
    const auto record = MakeRecord();
    // Keeps the address of the record as well as the outcome, to show that the callback is handed
    // the very record that finished.
    std::vector<std::pair<bool, SentNetworkThing*>> calls;
    record->SetCallbackFunc([&calls](bool succeeded, SentNetworkThing& thing) {
        calls.emplace_back(succeeded, &thing);
    });

    // Finishes the record just as OnFinalized(false) would, callback included.
    record->SetWaitStatus(false);
    REQUIRE(calls.size() == 1);
    CHECK(calls[0].first == false);
    CHECK(calls[0].second == record.get());
    CHECK(record->Status == SentNetworkThing::STATUS_FAILED);

    // A finished record is never reset, nor called back again
    record->OnFinalized(true);
    record->SetWaitStatus(true);
    CHECK(calls.size() == 1);
    CHECK(record->Status == SentNetworkThing::STATUS_FAILED);

    // A shared callback can be set on several records
    auto shared = std::make_shared<SentCallback>([&calls](bool succeeded, SentNetworkThing& thing) {
        calls.emplace_back(succeeded, &thing);
    });
    const auto first = MakeRecord();
    const auto second = MakeRecord();
    first->SetCallback(shared);
    second->SetCallback(shared);
    first->OnFinalized(true);
    second->OnFinalized(true);
    // The list still holds the first record's call, so the count is 1 + 2 and the shared
    // callback's calls are at 1 and 2. The record passed in is what lets one callback serve
    // several sendings.
    CHECK(calls.size() == 3);
    CHECK(calls[1].second == first.get());
    CHECK(calls[2].second == second.get());
}

TEST_CASE("ResetStartTime moves the send time", "[networking][sent]") {
    const auto record = MakeRecord();
    // A time far in the past, so the check fails if the reset leaves it alone.
    record->SendTime = 5;
    const int64_t before = Time::GetTimeMs64();
    record->ResetStartTime();
    CHECK(record->SendTime >= before);
}

TEST_CASE("GetStatus returns once the record is finished", "[networking][sent][threading]") {
    // Nobody else would finish these records, so a GetStatus that waited regardless would hang the
    // test here.
    SECTION("already finished") {
        const auto succeeded = MakeRecord();
        succeeded->OnFinalized(true);
        CHECK(succeeded->GetStatus());

        const auto failed = MakeRecord();
        failed->SetWaitStatus(false);
        CHECK_FALSE(failed->GetStatus());
    }

    SECTION("finished by another thread while a worker waits") {
        const auto record = MakeRecord();
        record->SetAsTimed();

        // Plain variables suffice: the worker writes them, and this thread reads them only after
        // join().
        bool result = false;
        int64_t seenConfirmTime = 0;
        std::shared_ptr<NetworkResponse> seenAnswer;
        // Nothing makes the worker wait before the record finishes. It may also arrive afterwards,
        // and both orders must give the same result.
        std::thread worker([&] {
            result = record->GetStatus();
            // Seeing the status finished shows the rest of the outcome too
            seenConfirmTime = record->ConfirmTime;
            seenAnswer = record->Answer;
        });

        // The answer must be in place before OnFinalized, because the worker reads it as soon as
        // GetStatus returns. Set afterwards, it could be seen as null or read while being written.
        record->Answer = std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::None, 1);
        record->OnFinalized(true);
        worker.join();

        CHECK(result);
        // Above 1 means a real time was stored, not the value a timed record has without one.
        CHECK(seenConfirmTime > 1);
        CHECK(seenAnswer == record->Answer);
    }
}

TEST_CASE("Records name the type of their message", "[networking][sent]") {
    CHECK(MakeRecord()->GetTypeStr() == "RequestEcho");
    // A record without a message must still give a name, so GetTypeStr may not rely on having one.
    CHECK(SentRequest(1, 1, RECEIVE_GUARANTEE::NoResend, nullptr).GetTypeStr() == "null");

    const auto response = std::make_shared<ResponseSyncDataEnd>(3, true);
    // Despite its name this record shares the message: the pointer comparison below holds only for
    // the same object.
    const SentResponse copied(5, 6, RECEIVE_GUARANTEE::SingleResend, response);
    CHECK(copied.GetTypeStr() == "ResponseSyncDataEnd");
    CHECK(copied.SentResponseData == response);
    CHECK(copied.Guarantee == RECEIVE_GUARANTEE::SingleResend);

    // Built from a message that is gone by the end of this line, so the record can keep only its
    // type. It has nothing to send again, which fits the NoResend it gets by default.
    const SentResponse typeonly(5, 6, ResponseNone(NETWORK_RESPONSE_TYPE::StartHeartbeats));
    CHECK(typeonly.GetTypeStr() == "ResponseStartHeartbeats");
    CHECK(!typeonly.SentResponseData);
    CHECK(typeonly.Guarantee == RECEIVE_GUARANTEE::NoResend);
    CHECK(typeonly.ResponseType == NETWORK_RESPONSE_TYPE::StartHeartbeats);
}

TEST_CASE("A finished response record lets go of its message", "[networking][sent]") {
    const auto response = std::make_shared<ResponseSyncDataEnd>(3, true);
    // A failure has to release the message just as a success does.
    for (const bool succeeded : {true, false}) {
        SentResponse record(5, 6, RECEIVE_GUARANTEE::Critical, response);
        bool seenbycallback = false;
        record.SetCallbackFunc([&seenbycallback](bool, SentNetworkThing& finished) {
            // The callback runs before the message is dropped, so it can still use it; reversing
            // the two would hand it null. The cast is valid because the record is a SentResponse.
            seenbycallback = static_cast<SentResponse&>(finished).SentResponseData != nullptr;
        });
        record.OnFinalized(succeeded);
        CHECK(seenbycallback);
        CHECK_FALSE(record.SentResponseData);
        // The name comes from the type the record keeps, so it can still be logged once the
        // message is gone.
        CHECK(record.GetTypeStr() == "ResponseSyncDataEnd");
    }
    // Only the local pointer is left, so neither record nor callback held on to the message.
    CHECK(response.use_count() == 1);
}
