#pragma once
// The server's command queue: commands of senders (players) run later on the thread pool by
// the custom command handlers that the server program registers
#include "Common/Services.h"

class LErrorReporter;

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Korvanesh {

class CommandHandler;
class NetworkServerInterface;

//! What a sender may do; no operation of the command queue consults it
enum class COMMANDSENDER_PERMISSIONMODE : uint8_t { Normal = 0 };

//! The originator of a command, which answers with private messages.
//!
//! A handler keeps the sender while a command of it is queued or running; the sender's list
//! of such handlers (one entry per command in flight) is guarded by the command queue's lock,
//! the same one that guards every handler's senders. A concrete sender must call
//! _OnReleaseParentCommanders first thing in its destructor: that waits for the sender's
//! commands that run right now and voids those still queued. The sender is then never used
//! by the queue again. A command must therefore not release its own sender.
class CommandSender {
public:
    CommandSender(const CommandSender&) = delete;
    CommandSender& operator=(const CommandSender&) = delete;

    virtual const std::string& GetUniqueName() = 0;
    //! The name shown in message log lines
    virtual const std::string& GetNickname() = 0;
    virtual COMMANDSENDER_PERMISSIONMODE GetPermissionMode() = 0;

    //! Hands the message to _OnSendPrivateMessage; when that did not deliver it, writes it to
    //! the log. Callable from any thread.
    virtual void SendPrivateMessage(const std::string& message);

    //! Adds one entry of the handler. Called by the handler with the command queue's lock held.
    virtual void StartOwnership(CommandHandler* handler);
    //! Removes one entry of the handler. Called by the handler with the command queue's lock
    //! held.
    virtual void EndOwnership(CommandHandler* handler);

    //! Commands of this sender queued or running, over all handlers
    size_t GetCommandsInFlight() const;

protected:
    CommandSender() = default;
    //! Not virtual: a sender is always destroyed through its concrete type
    ~CommandSender() = default;

    //! Waits for the commands of this sender that run now, then has every handler that holds
    //! the sender drop it, voiding its queued commands
    virtual void _OnReleaseParentCommanders();
    //! True when the concrete sender delivered the message itself
    virtual bool _OnSendPrivateMessage(const std::string& message) = 0;
    //! Where the lines about the sender's messages and commands go; the process's log unless the
    //! sender says otherwise. A sender that someone outside the program drives gives a limited
    //! one that any thread may write to.
    virtual LErrorReporter& _MessageLog();

private:
    friend CommandHandler;

    //! One entry per command of this sender in flight
    std::vector<CommandHandler*> CommandHandlersToNotify;
    //! Commands of this sender between their validity check and their end
    int CommandsRunning = 0;
};

//! A set of commands that the server program implements and registers
class CustomCommandHandler {
public:
    virtual ~CustomCommandHandler();

    //! Whether this handler takes the command name (the command's first word, without "/")
    virtual bool CanHandleCommand(const std::string& name) = 0;
    //! Runs the whole command text on a worker thread. It must not wait for the main thread nor
    //! take the engine's network lock: anything it sends goes through
    //! NetworkHandler::QueueForNetworkThread. What it throws is logged.
    virtual void ExecuteCommand(const std::string& command, CommandSender* sender) = 0;
};

//! The server's command queue; one per server, reached through Get
class CommandHandler {
    friend CommandSender;

public:
    //! Commands of one sender that may be queued or running at once
    static constexpr size_t MAX_COMMANDS_IN_FLIGHT = 8;

    //! Becomes the current handler
    explicit CommandHandler(NetworkServerInterface* owner);
    //! Stops being the current handler, waits for the commands that run now, releases the
    //! custom handlers and drops every sender. Commands still queued find no handler and are
    //! dropped.
    virtual ~CommandHandler();

    CommandHandler(const CommandHandler&) = delete;
    CommandHandler& operator=(const CommandHandler&) = delete;

    //! Reads the command's name and queues the command for the first custom handler that takes
    //! it; answers the sender when none does. An empty command is ignored. Main thread.
    virtual void QueueCommand(const std::string& command, CommandSender* sender);
    //! Called by the server every tick
    virtual void UpdateStatus();
    //! The sender is going away: waits for its commands that run now, then voids one of its
    //! queued ones
    virtual void RemoveMe(CommandSender* sender);
    //! Whether a command of the sender is queued or running
    virtual bool IsSenderStillValid(CommandSender* sender);
    //! Ends one command of the sender: one entry goes, a running one first
    virtual void SenderNoLongerRequired(CommandSender* sender);
    //! False for an empty pointer
    virtual bool RegisterCustomCommandHandler(std::shared_ptr<CustomCommandHandler> handler);
    //! No default command exists
    virtual bool IsThisDefaultCommand(const std::string& name) const;

    //! The current handler, null when there is none
    static CommandHandler* Get();

    //! The body of a queued command's task, on a worker thread: runs the command when the
    //! current handler still holds the sender, then ends it
    static void RunCustomHandlerCommand(std::shared_ptr<CustomCommandHandler> handler,
                                        std::shared_ptr<std::string> command,
                                        CommandSender* sender);

    //! Entries of the sender: queued or running commands
    size_t GetCommandsInFlight(CommandSender* sender) const;
    NetworkServerInterface* GetOwningServer() const { return OwningServer; }

private:
    struct SenderUse {
        CommandSender* Sender;
        //! The command's task passed its validity check and has not ended
        bool Running;
    };

    using QueueLock = std::unique_lock<std::mutex>;

    //! Registers the sender as in use; the queue lock is held
    void _AddSender(QueueLock& lock, CommandSender* sender);
    //! Voids one queued entry of the sender
    void _DropSender(QueueLock& lock, CommandSender* sender);
    //! Marks a queued entry of the sender as running; false when it has none
    bool _StartRunning(QueueLock& lock, CommandSender* sender);

    //! One entry per command that was queued and has not ended
    std::vector<SenderUse> SendersInUse;
    NetworkServerInterface* const OwningServer;
    std::vector<std::shared_ptr<CustomCommandHandler>> CustomHandlers;
    //! Made and ended under the queue lock
    ServiceRegistration<CommandHandler> Registration;
};

} // namespace Korvanesh
