#pragma once
// Named values that a server publishes to every joined client, which keep a copy of each
#include "Common/ThreadSafe.h"
#include "Networking/NetworkedType.h"
#include "Networking/OwnedTasks.h"
#include "Networking/ReceivedValueLimits.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace Korvanesh {

class Connection;
class NamedVariableList;
class NetworkHandler;
class ResponseCacheRemoved;
class ResponseCacheUpdated;
class ScriptSafeVariableBlock;

//! Every program has one, made by its network handler; only a server's cache publishes. The
//! values keep their order: a new or changed value goes to the end. A client keeps of its
//! server's values what ReceivedValueLimits lets through.
class NetworkCache : public ThreadSafe {
public:
    explicit NetworkCache(NETWORKED_TYPE role);
    ~NetworkCache();

    NetworkCache(const NetworkCache&) = delete;
    NetworkCache& operator=(const NetworkCache&) = delete;

    //! Ends the program when owner is null
    [[nodiscard]] bool Init(NetworkHandler* owner);
    //! Stops the full sends, waiting for one in progress, and empties the cache
    void Release();

    //! Stores the value and sends it to every joined player; a value equal to the stored one is
    //! not sent again. Main thread.
    //! \returns false, storing nothing, when this is not a server's cache
    bool UpdateVariable(const NamedVariableList& value);
    //! Removes the value; a server tells every joined player to remove it too. Main thread.
    //! \returns false when there is no value of that name
    bool RemoveVariable(const std::string& name);

    //! Null when there is no value of that name. The pointer is valid until the value is
    //! replaced, removed or released.
    NamedVariableList* GetVariable(const std::string& name) const;

    //! For scripts: a new block, which the caller owns, with the name and a copy of the value's
    //! first entry; null when there is no such value or it has no entries
    //! \exception InvalidArgument, InvalidState as the block's constructor, for an entry that
    //! scripts have no type for
    ScriptSafeVariableBlock* GetVariableWrapper(const std::string& name);
    //! For scripts: UpdateVariable with the block's name and a copy of its value; the caller
    //! keeps its reference
    void SetVariableWrapper(ScriptSafeVariableBlock* value);

    //! A client takes the server's value, replacing the one of the same name. True also when the
    //! value is refused, which writes its line to log, the limited log of the server's connection.
    bool HandleUpdatePacket(ResponseCacheUpdated* data, LErrorReporter& log);
    //! A client removes the value the server removed
    bool HandleUpdatePacket(ResponseCacheRemoved* data);

    //! A server sends every stored value to the new connection from the thread pool, each
    //! value as it is when the send task reaches it
    void _OnNewConnection(const std::shared_ptr<Connection>& connection);

private:
    //! Erases the value of that name; the caller holds the lock. False when there is none.
    bool _EraseVariable(const std::string& name);
    //! Stores a copy of the value, of a name not held, at the end; the caller holds the lock
    void _AppendVariable(const NamedVariableList& value);
    //! The full send's task body
    void _SendAllTo(const std::shared_ptr<Connection>& connection);

    const bool IsHost;
    //! By the order of their coming: each new or changed value takes the next position
    std::map<uint64_t, std::shared_ptr<NamedVariableList>> CachedVariables;
    //! The position of each value, by its name
    std::unordered_map<std::string, uint64_t> Positions;
    uint64_t NextPosition = 0;
    NetworkHandler* OwningHandler = nullptr;
    //! What a client keeps of the values of its server
    ReceivedValueLimits Received;
    OwnedTasks FullSends;
};

} // namespace Korvanesh
