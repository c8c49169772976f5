// The server's command queue: reading command names, running commands on the thread pool, and
// senders or handlers that go away while commands wait or run
#include "Networking/CommandHandler.h"

#include "Common/Exceptions.h"
#include "Networking/NetworkRoleKit.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

// Both pointers the player takes are null here, and its nickname stays empty, which the message
// lines and the touch count checked further down rely on.
std::shared_ptr<ConnectedPlayer> MakePlayer(int id = 1001) {
    return std::make_shared<ConnectedPlayer>(nullptr, nullptr, id);
}

using Names = std::vector<std::string>;

} // namespace

TEST_CASE("A command runs whole on the first handler that takes its name",
          "[networking][threading]") {
    CommandPool pool;
    CommandHandler handler(nullptr);
    const auto first = std::make_shared<RecordingCommands>(Names{"help"});
    const auto second = std::make_shared<RecordingCommands>(Names{"help", "other"});
    // Registration order is the order of asking, so first must be registered before second, which
    // would take "help" as well.
    REQUIRE(handler.RegisterCustomCommandHandler(first));
    REQUIRE(handler.RegisterCustomCommandHandler(second));
    CHECK_FALSE(handler.RegisterCustomCommandHandler(nullptr));
    const auto player = MakePlayer();

    // GENERATE runs the whole test case again for each text, so the handlers and their records
    // start out empty every time. The slash is optional, blanks may follow it, and a tab ends the
    // name as a space does.
    const std::string text = GENERATE(as<std::string>{}, "/help me", "help me", "/  help\tme");
    CAPTURE(text);
    handler.QueueCommand(text, player.get());
    REQUIRE(first->WaitForExecuted(1));
    // WaitForExecuted only shows that the handler was called. The task may still be ending its
    // entry, so the zero counts below hold only once the pool has finished.
    pool.WaitForAll();

    const auto executed = first->GetExecuted();
    REQUIRE(executed.size() == 1);
    // The handler gets the text as it was queued, slash and blanks included; only the name used
    // for the lookup is cut out of it.
    CHECK(executed[0].first == text);
    CHECK(executed[0].second == player.get());
    CHECK(first->GetAskedNames() == Names{"help"});
    CHECK(second->GetExecuted().empty());
    CHECK(handler.GetCommandsInFlight(player.get()) == 0);
    CHECK(player->GetCommandsInFlight() == 0);
    // The player is still alive here. A sender counts as valid only while it has commands in
    // flight, so this turns false once the last one ends.
    CHECK_FALSE(handler.IsSenderStillValid(player.get()));
}

TEST_CASE("A later handler gets the names that earlier ones do not take",
          "[networking][threading]") {
    CommandPool pool;
    CommandHandler handler(nullptr);
    const auto first = std::make_shared<RecordingCommands>(Names{"help"});
    const auto second = std::make_shared<RecordingCommands>(Names{"help", "other"});
    handler.RegisterCustomCommandHandler(first);
    handler.RegisterCustomCommandHandler(second);
    const auto player = MakePlayer();

    handler.QueueCommand("/other 1", player.get());
    REQUIRE(second->WaitForExecuted(1));
    // The first handler is asked once, refuses, and the search moves on to the next one without
    // running anything on it.
    CHECK(first->GetAskedNames() == Names{"other"});
    CHECK(first->GetExecuted().empty());
}

TEST_CASE("Empty commands are ignored and unknown ones answered", "[networking][threading]") {
    // There is no pool in this test: empty and unknown commands have to be settled within
    // QueueCommand itself, which is why the checks can follow without waiting.
    CommandHandler handler(nullptr);
    const auto commands = std::make_shared<RecordingCommands>(Names{"help"});
    handler.RegisterCustomCommandHandler(commands);
    const auto player = MakePlayer();

    SECTION("nothing but a slash or blanks") {
        const std::string text = GENERATE(as<std::string>{}, "/", "/  ", "", " \t ");
        const auto mark = TestLog().Mark();
        handler.QueueCommand(text, player.get());
        CHECK(commands->GetAskedNames().empty());
        CHECK(TestLog().LinesSince(mark).empty());
        CHECK(handler.GetCommandsInFlight(player.get()) == 0);
    }

    SECTION("a name that no handler takes") {
        const auto mark = TestLog().Mark();
        handler.QueueCommand("/nosuch 1 2", player.get());
        // The whole list is compared, so a further line, such as a complaint about the absent
        // pool, would fail the check. The answer to the sender shows up in the log as a [MESSAGE]
        // line.
        CHECK(TestLog().LinesSince(mark) == Names{"Probably should implement a ChatManager",
                                                  "[MESSAGE] => : Unknown command \"nosuch\""});
        CHECK(handler.GetCommandsInFlight(player.get()) == 0);
    }

    SECTION("control characters in the name stay out of the log's line structure") {
        const auto mark = TestLog().Mark();
        // The text holds a real line feed, which does not end the name as a tab does. The log must
        // show it as the four characters \x0A, while the quotes stay as they are.
        handler.QueueCommand("/\"no\nsuch\"", player.get());
        CHECK(TestLog().HasLineContaining("Unknown command \"\"no\\x0Asuch\"\"", mark));
    }

    SECTION("a command needs a sender") {
        CHECK_THROWS_AS(handler.QueueCommand("/help", nullptr), InvalidArgument);
    }
}

TEST_CASE("Queued commands are voided when their sender goes away", "[networking][threading]") {
    // A pool made with false runs nothing until Start, so both commands are sure to be waiting
    // while the sections change things around them.
    CommandPool pool(false);
    CommandHandler handler(nullptr);
    const auto commands = std::make_shared<RecordingCommands>();
    handler.RegisterCustomCommandHandler(commands);
    auto player = MakePlayer();
    // The raw pointer outlives the player in the first section. From then on it may serve only as
    // an address to look up and must not be dereferenced.
    CommandSender* const sender = player.get();

    handler.QueueCommand("/first", sender);
    handler.QueueCommand("/second", sender);
    CHECK(handler.GetCommandsInFlight(sender) == 2);
    CHECK(player->GetCommandsInFlight() == 2);
    CHECK(handler.IsSenderStillValid(sender));

    SECTION("released before the tasks run: nothing runs") {
        // This is the last owner, so the player is destroyed here, and its entries must be voided
        // before the pool starts and reaches the tasks.
        player.reset();
        CHECK_FALSE(handler.IsSenderStillValid(sender));
        pool.Start();
        pool.WaitForAll();
        CHECK(commands->GetExecuted().empty());
    }

    SECTION("the handler drops one of them on request") {
        // One call ends one entry, not all of the sender's: the count goes from 2 to 1 on both the
        // handler's and the player's side, and later just one of the two tasks runs.
        handler.RemoveMe(sender);
        CHECK(handler.GetCommandsInFlight(sender) == 1);
        CHECK(player->GetCommandsInFlight() == 1);
        pool.Start();
        pool.WaitForAll();
        CHECK(commands->GetExecuted().size() == 1);
        CHECK(player->GetCommandsInFlight() == 0);
    }

    SECTION("kept: both run and both entries end") {
        pool.Start();
        pool.WaitForAll();
        CHECK(commands->GetExecuted().size() == 2);
        CHECK(handler.GetCommandsInFlight(sender) == 0);
        CHECK(player->GetCommandsInFlight() == 0);
    }
}

TEST_CASE("A sender has at most eight commands in flight", "[networking][threading]") {
    // With a running pool, early commands could end while later ones are being queued, and the
    // limit might never be reached.
    CommandPool pool(false);
    CommandHandler handler(nullptr);
    const auto commands = std::make_shared<RecordingCommands>();
    handler.RegisterCustomCommandHandler(commands);
    const auto player = MakePlayer();
    const auto other = MakePlayer(1002);

    for (size_t i = 0; i < CommandHandler::MAX_COMMANDS_IN_FLIGHT; ++i)
        handler.QueueCommand("/cmd " + std::to_string(i), player.get());
    // The mark is set after the allowed commands are queued, so the refusal found below comes from
    // one of the two that follow.
    const auto mark = TestLog().Mark();
    handler.QueueCommand("/cmd more", player.get());
    handler.QueueCommand("/cmd other", other.get());

    CHECK(TestLog().HasLineContaining("[MESSAGE] => : Too many commands in progress", mark));
    CHECK(handler.GetCommandsInFlight(player.get()) == CommandHandler::MAX_COMMANDS_IN_FLIGHT);
    // The limit is kept per sender: the other player's command is accepted although the first
    // player has no room left.
    CHECK(handler.GetCommandsInFlight(other.get()) == 1);

    pool.Start();
    pool.WaitForAll();
    // The extra one is the other player's command; the refused one never reaches a handler.
    CHECK(commands->GetExecuted().size() == CommandHandler::MAX_COMMANDS_IN_FLIGHT + 1);
    CHECK(handler.GetCommandsInFlight(player.get()) == 0);
}

TEST_CASE("A command that throws is logged and still ends", "[networking][threading]") {
    class Throwing : public CustomCommandHandler {
    public:
        // It takes only "fail", so "/next" passes on to the recording handler registered after it.
        bool CanHandleCommand(const std::string& name) override { return name == "fail"; }
        void ExecuteCommand(const std::string&, CommandSender*) override {
            throw std::runtime_error("the command broke");
        }
    };

    CommandPool pool;
    CommandHandler handler(nullptr);
    handler.RegisterCustomCommandHandler(std::make_shared<Throwing>());
    const auto commands = std::make_shared<RecordingCommands>();
    handler.RegisterCustomCommandHandler(commands);
    const auto player = MakePlayer();
    const auto mark = TestLog().Mark();

    handler.QueueCommand("/fail now", player.get());
    pool.WaitForAll();
    // The exception must be caught on the pool's side, where its text is logged with the full
    // command, and the entry must end as after a normal run.
    CHECK(TestLog().HasLineContaining(
        "CommandHandler: command \"/fail now\" failed: the command broke", mark));
    CHECK(handler.GetCommandsInFlight(player.get()) == 0);

    // A second command shows that the pool and the handler still work after the failure.
    handler.QueueCommand("/next", player.get());
    CHECK(commands->WaitForExecuted(1));
}

TEST_CASE("A released player waits for its running command", "[networking][threading]") {
    //! Holds its command until the player's release began, then keeps using the player
    class Blocking : public CustomCommandHandler {
    public:
        bool CanHandleCommand(const std::string&) override { return true; }
        void ExecuteCommand(const std::string&, CommandSender* sender) override {
            std::unique_lock<std::mutex> guard(Mutex);
            Started = true;
            Changed.notify_all();
            // Waiting gives up the mutex, which lets BeginRelease set its flag. The deadline keeps
            // a release that never begins from blocking the pool thread for good.
            Changed.wait_for(guard, CommandDeadline, [&] { return ReleaseBegan; });
            guard.unlock();

            // Whatever the timing, the player must outlive this
            for (int i = 0; i < 2000; ++i) {
                // The nickname is empty, so each round adds 0 + 1 and the 2000 rounds give the
                // 2000 checked at the end. Reading it each time makes the loop really use the
                // player.
                Touched += sender->GetNickname().size() + 1;
                std::this_thread::yield();
            }
            sender->SendPrivateMessage("done");
            // Taken as the command's last step: if the player's destruction waits for the command,
            // Released is still false here.
            ReleasedWhileRunning = Released.load();
        }

        void WaitForStart() {
            std::unique_lock<std::mutex> guard(Mutex);
            // The predicate also covers a command that started before this call, whose
            // notification would otherwise be missed.
            REQUIRE(Changed.wait_for(guard, CommandDeadline, [&] { return Started; }));
        }
        void BeginRelease() {
            std::lock_guard<std::mutex> guard(Mutex);
            ReleaseBegan = true;
            Changed.notify_all();
        }

        std::atomic<bool> Released{false};
        // Starts as true so that the check fails if the command never gets as far as storing its
        // own value.
        std::atomic<bool> ReleasedWhileRunning{true};
        std::atomic<size_t> Touched{0};

    private:
        std::mutex Mutex;
        std::condition_variable Changed;
        bool Started = false;
        bool ReleaseBegan = false;
    };

    CommandPool pool;
    CommandHandler handler(nullptr);
    const auto blocking = std::make_shared<Blocking>();
    handler.RegisterCustomCommandHandler(blocking);
    auto player = MakePlayer();
    CommandSender* const sender = player.get();

    handler.QueueCommand("/wait", sender);
    // The command must be running before the release. Were it still queued, the release would void
    // it and there would be nothing to wait for.
    blocking->WaitForStart();

    std::thread releaser([&] {
        // This has to come before the reset, which blocks until the command returns, while the
        // command waits for this signal. The other way round, both would stall until the deadline.
        blocking->BeginRelease();
        player.reset();
        // Reached only after the player's destructor has returned, so it marks the end of the
        // release and not its beginning.
        blocking->Released = true;
    });
    releaser.join();
    pool.WaitForAll();

    CHECK(blocking->Released);
    CHECK_FALSE(blocking->ReleasedWhileRunning);
    CHECK(blocking->Touched == 2000);
    CHECK(handler.GetCommandsInFlight(sender) == 0);
}

TEST_CASE("Commands left queued by a released handler are dropped", "[networking][threading]") {
    // The stopped pool keeps the task beyond the handler's life, so that it runs only after the
    // handler is gone.
    CommandPool pool(false);
    auto handler = std::make_unique<CommandHandler>(nullptr);
    const auto commands = std::make_shared<RecordingCommands>();
    handler->RegisterCustomCommandHandler(commands);
    const auto player = MakePlayer();

    handler->QueueCommand("/late", player.get());
    CHECK(player->GetCommandsInFlight() == 1);
    handler.reset();
    CHECK(CommandHandler::Get() == nullptr);
    // The player outlives the handler, so the handler's destruction must also take its entries off
    // the player's count.
    CHECK(player->GetCommandsInFlight() == 0);

    // The task is still in the pool and runs now; it has to notice that its handler is gone and
    // leave the command alone.
    pool.Start();
    pool.WaitForAll();
    CHECK(commands->GetExecuted().empty());
}

TEST_CASE("Only the current handler's destruction clears the current handler",
          "[networking][threading]") {
    auto older = std::make_unique<CommandHandler>(nullptr);
    CHECK(CommandHandler::Get() == older.get());
    // Each new handler makes itself the current one, replacing the older one, which lives on.
    auto newer = std::make_unique<CommandHandler>(nullptr);
    CHECK(CommandHandler::Get() == newer.get());
    // The older handler is no longer current, so its destruction must leave the pointer to the
    // newer one in place.
    older.reset();
    CHECK(CommandHandler::Get() == newer.get());
    newer.reset();
    CHECK(CommandHandler::Get() == nullptr);
}

TEST_CASE("Without a thread pool a command is dropped with an error", "[networking][threading]") {
    // A handler that takes the name is registered, so the lookup succeeds and the command fails
    // only for want of a pool.
    CommandHandler handler(nullptr);
    handler.RegisterCustomCommandHandler(std::make_shared<RecordingCommands>());
    const auto player = MakePlayer();
    const auto mark = TestLog().Mark();

    handler.QueueCommand("/help", player.get());
    CHECK(TestLog().HasLineContaining(
        "CommandHandler: no thread pool to run the command \"help\" on, dropping it", mark));
    // The dropped command must not leave an entry behind, or it would count against the sender's
    // limit.
    CHECK(handler.GetCommandsInFlight(player.get()) == 0);
}
