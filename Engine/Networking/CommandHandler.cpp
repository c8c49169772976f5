/*
 * Queues commands for senders and runs them on the thread pool through the custom handlers.
 * QueueCommand enters a command in both SendersInUse and the sender's own list;
 * RunCustomHandlerCommand later marks an entry running, executes the command and ends it through
 * SenderNoLongerRequired. One mutex guards both lists and the running counts, and a condition
 * variable wakes those who wait for running commands before a sender or handler goes away. Custom
 * handlers are asked, run and destroyed without that mutex, since they may call back into the
 * queue.
 */
#include "Networking/CommandHandler.h"

#include "Common/Exceptions.h"
#include "Common/Iterators/StringIterator.h"
#include "Common/Logger.h"
#include "Common/Services.h"
#include "Networking/NetworkProtocol.h"
#include "Threading/QueuedTask.h"
#include "Threading/ThreadingManager.h"

#include <algorithm>
#include <condition_variable>

namespace Korvanesh {
namespace {

//! Guards every handler's SendersInUse, every sender's handler list and running count, and the
//! current handler's changes
std::mutex& QueueMutex() {
    // A local static is built on first use, so the lock does not depend on the order in which
    // other files' globals are set up.
    static std::mutex mutex;
    return mutex;
}

//! Signalled whenever a running command ends
std::condition_variable& CommandEnded() {
    static std::condition_variable changed;
    return changed;
}

} // namespace

// ------------------------------------ CommandSender ------------------------------------ //

void CommandSender::SendPrivateMessage(const std::string& message) {
    if (_OnSendPrivateMessage(message))
        return;
    // The message may carry what a peer sent
    _MessageLog().Write("[MESSAGE] => " + PeerTextForLog(GetNickname()) + ": " +
                        PeerTextForLog(message));
}

LErrorReporter& CommandSender::_MessageLog() {
    return Logger::Log();
}

void CommandSender::StartOwnership(CommandHandler* handler) {
    // One entry per command: a handler with three commands of this sender stands here three times.
    CommandHandlersToNotify.push_back(handler);
}

void CommandSender::EndOwnership(CommandHandler* handler) {
    // Removes just the first match, so the entries for the sender's other commands stay.
    const auto found =
        std::find(CommandHandlersToNotify.begin(), CommandHandlersToNotify.end(), handler);
    if (found != CommandHandlersToNotify.end())
        CommandHandlersToNotify.erase(found);
}

size_t CommandSender::GetCommandsInFlight() const {
    CommandHandler::QueueLock lock(QueueMutex());
    return CommandHandlersToNotify.size();
}

void CommandSender::_OnReleaseParentCommanders() {
    CommandHandler::QueueLock lock(QueueMutex());
    // The wait gives up the lock, which the running commands need to end themselves in
    // SenderNoLongerRequired. A command that got here for its own sender would wait for itself
    // forever.
    CommandEnded().wait(lock, [this] { return CommandsRunning == 0; });

    // Nothing of this sender runs now and, with the lock held, nothing can start: every entry
    // left is a queued command, voided here. A handler named in the list is alive, as a
    // handler drops all its senders under this lock before it goes.
    while (!CommandHandlersToNotify.empty()) {
        CommandHandler* handler = CommandHandlersToNotify.front();
        // _DropSender leaves this list alone, so the entry must go here or the loop would not end.
        CommandHandlersToNotify.erase(CommandHandlersToNotify.begin());
        handler->_DropSender(lock, this);
    }
}

// --------------------------------- CustomCommandHandler --------------------------------- //

CustomCommandHandler::~CustomCommandHandler() = default;

// ------------------------------------ CommandHandler ------------------------------------ //

CommandHandler::CommandHandler(NetworkServerInterface* owner) : OwningServer(owner) {
    // Registration changes under the lock because tasks look up the current handler under it.
    QueueLock lock(QueueMutex());
    Registration.Register(this);
}

CommandHandler::~CommandHandler() {
    std::vector<std::shared_ptr<CustomCommandHandler>> released;
    {
        QueueLock lock(QueueMutex());
        // Tasks that start from now on find no handler; those running hold their sender and
        // this handler until they end
        Registration.End();
        // Registration has to end before this wait: waiting releases the lock, and a task starting
        // in that gap would otherwise still find this handler.
        CommandEnded().wait(lock, [this] {
            return std::none_of(SendersInUse.begin(), SendersInUse.end(),
                                [](const SenderUse& use) { return use.Running; });
        });

        // Swapped out so that the handlers' destructors run after the lock is released.
        released.swap(CustomHandlers);
        // Entries left here are queued, not running; each one is matched by one entry in its
        // sender's list.
        for (const SenderUse& use : SendersInUse)
            use.Sender->EndOwnership(this);
        SendersInUse.clear();
    }
    // The program's handlers go without the lock held
    released.clear();
}

CommandHandler* CommandHandler::Get() {
    return Services::Get<CommandHandler>();
}

void CommandHandler::QueueCommand(const std::string& command, CommandSender* sender) {
    if (!sender)
        throw InvalidArgument("CommandHandler: QueueCommand: a command needs a sender");

    // For "/kick bob" the name is "kick"; the slash is skipped for the lookup only, as the handler
    // gets the whole text.
    StringIterator itr(std::make_unique<UTF8DataIterator>(command));
    if (itr.PeekCharacter(0) == '/')
        itr.MoveToNext();

    const auto name = itr.ReadCharacterRun(RUN_BREAK_SPACE);
    if (!name || name->empty())
        return;

    if (IsThisDefaultCommand(*name))
        return;

    std::vector<std::shared_ptr<CustomCommandHandler>> handlers;
    {
        QueueLock lock(QueueMutex());
        // A copy of the shared pointers lets CanHandleCommand run without the lock while others
        // register handlers.
        handlers = CustomHandlers;
    }

    for (const auto& handler : handlers) {
        if (!handler->CanHandleCommand(*name))
            continue;

        // Checked before an entry is added, since without a task nothing would end that entry.
        ThreadingManager* pool = ThreadingManager::Get();
        if (!pool) {
            Logger::Log().Error("CommandHandler: no thread pool to run the command \"" +
                                PeerTextForLog(*name) + "\" on, dropping it");
            return;
        }

        {
            QueueLock lock(QueueMutex());
            // Counts queued and running entries alike: with 7 the command is accepted, with 8
            // refused. Counting and adding under one lock keeps two threads from both taking the
            // last place.
            const auto inflight =
                std::count_if(SendersInUse.begin(), SendersInUse.end(),
                              [sender](const SenderUse& use) { return use.Sender == sender; });
            if (static_cast<size_t>(inflight) < MAX_COMMANDS_IN_FLIGHT) {
                _AddSender(lock, sender);
            } else {
                // SendPrivateMessage runs the sender's own code, which could ask for this
                // non-recursive lock, for example through GetCommandsInFlight.
                lock.unlock();
                sender->SendPrivateMessage(
                    "Too many commands in progress, wait for them to finish before sending \"" +
                    *name + "\" again");
                return;
            }
        }

        // The task outlives this call, so it needs its own copy of the text. The entry was added
        // before queueing because a worker may start at once and drops a command that has no
        // entry.
        auto text = std::make_shared<std::string>(command);
        pool->QueueTask(std::make_shared<QueuedTask>(
            [handler, text, sender] { RunCustomHandlerCommand(handler, text, sender); }));
        return;
    }

    sender->SendPrivateMessage("Unknown command \"" + *name + "\"");
}

void CommandHandler::UpdateStatus() {}

void CommandHandler::RemoveMe(CommandSender* sender) {
    QueueLock lock(QueueMutex());
    CommandEnded().wait(lock, [this, sender] {
        return std::none_of(
            SendersInUse.begin(), SendersInUse.end(),
            [sender](const SenderUse& use) { return use.Sender == sender && use.Running; });
    });
    // After the wait the sender has no running entry in this handler, so a queued one and its
    // counterpart in the sender's list go together.
    _DropSender(lock, sender);
    sender->EndOwnership(this);
}

bool CommandHandler::IsSenderStillValid(CommandSender* sender) {
    QueueLock lock(QueueMutex());
    return std::any_of(SendersInUse.begin(), SendersInUse.end(),
                       [sender](const SenderUse& use) { return use.Sender == sender; });
}

void CommandHandler::SenderNoLongerRequired(CommandSender* sender) {
    QueueLock lock(QueueMutex());
    // A running entry is preferred because a finishing task calls this, and taking a queued one
    // would leave its own marked as running.
    auto found =
        std::find_if(SendersInUse.begin(), SendersInUse.end(), [sender](const SenderUse& use) {
            return use.Sender == sender && use.Running;
        });
    if (found == SendersInUse.end()) {
        found = std::find_if(SendersInUse.begin(), SendersInUse.end(),
                             [sender](const SenderUse& use) { return use.Sender == sender; });
    }
    if (found == SendersInUse.end())
        return;

    // Read before the erase, which invalidates found.
    const bool wasrunning = found->Running;
    SendersInUse.erase(found);
    sender->EndOwnership(this);
    if (wasrunning) {
        --sender->CommandsRunning;
        CommandEnded().notify_all();
    }
}

bool CommandHandler::RegisterCustomCommandHandler(std::shared_ptr<CustomCommandHandler> handler) {
    if (!handler)
        return false;
    QueueLock lock(QueueMutex());
    CustomHandlers.push_back(std::move(handler));
    return true;
}

// False for every name, so QueueCommand goes on to the custom handlers.
bool CommandHandler::IsThisDefaultCommand(const std::string&) const {
    return false;
}

size_t CommandHandler::GetCommandsInFlight(CommandSender* sender) const {
    QueueLock lock(QueueMutex());
    return static_cast<size_t>(
        std::count_if(SendersInUse.begin(), SendersInUse.end(),
                      [sender](const SenderUse& use) { return use.Sender == sender; }));
}

// Static because the handler that queued the task may be gone by now; the current one is looked up
// instead.
void CommandHandler::RunCustomHandlerCommand(std::shared_ptr<CustomCommandHandler> handler,
                                             std::shared_ptr<std::string> command,
                                             CommandSender* sender) {
    CommandHandler* current = nullptr;
    {
        // Lookup and marking share one lock section: the destructor cannot end in between, and
        // once the entry is marked it waits for this command.
        QueueLock lock(QueueMutex());
        current = Get();
        // No handler: the server closed down. No queued entry: the sender went away.
        if (!current || !current->_StartRunning(lock, sender))
            return;
    }

    // The use mark keeps the sender and the handler alive until SenderNoLongerRequired
    LErrorReporter& log = sender->_MessageLog();
    const auto failed = [&command, &log](const std::string& why) {
        log.Error("CommandHandler: command \"" + PeerTextForLog(*command) + "\" failed" + why);
    };
    // Nothing may escape from here: if the call at the end were skipped, the entry would stay
    // running and the destructors that wait for it would hang.
    try {
        handler->ExecuteCommand(*command, sender);
    } catch (const Exception& e) {
        failed(":");
        e.Print(&log);
    } catch (const std::exception& e) {
        failed(": " + std::string(e.what()));
    } catch (...) {
        failed(" with an unknown exception");
    }

    // Uses the handler found at the start, because Get may return null by now if that handler is
    // waiting in its destructor.
    current->SenderNoLongerRequired(sender);
}

// The unnamed lock parameter is there to make callers show that they hold the queue lock.
void CommandHandler::_AddSender(QueueLock&, CommandSender* sender) {
    sender->StartOwnership(this);
    SendersInUse.push_back(SenderUse{sender, false});
}

void CommandHandler::_DropSender(QueueLock&, CommandSender* sender) {
    // Skips running entries, which belong to a task that will end them itself.
    const auto found =
        std::find_if(SendersInUse.begin(), SendersInUse.end(), [sender](const SenderUse& use) {
            return use.Sender == sender && !use.Running;
        });
    if (found != SendersInUse.end())
        SendersInUse.erase(found);
}

bool CommandHandler::_StartRunning(QueueLock&, CommandSender* sender) {
    // Entries carry no command text, so any queued one of the sender serves; the first is taken.
    const auto found =
        std::find_if(SendersInUse.begin(), SendersInUse.end(), [sender](const SenderUse& use) {
            return use.Sender == sender && !use.Running;
        });
    if (found == SendersInUse.end())
        return false;
    found->Running = true;
    ++sender->CommandsRunning;
    return true;
}

} // namespace Korvanesh
