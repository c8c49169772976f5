#pragma once
// The base of objects that a server keeps equal on its clients: each writes itself into a
// packet behind its name and reads itself back
#include "Events/Notifiers.h"

#include <string>
#include <vector>

namespace sf {
class Packet;
} // namespace sf

namespace Korvanesh {

class SyncedVariables;

//! A resource is matched by its name on the other side. It takes part once StartSync connected
//! it to the program's SyncedVariables; the host then sends it to every joined player with
//! each NotifyUpdatedValue, and a client updates it from what its server sends.
//!
//! A full synchronisation writes the resource on a worker thread, under the resource's lock,
//! for as long as it is connected. A derived resource therefore disconnects first thing in its
//! own destructor (ReleaseParentHooks under its lock), before its data goes. A client updates
//! its resources on the main thread, which is where it destroys them too.
class SyncedResource : public BaseNotifiableAll {
public:
    explicit SyncedResource(const std::string& uniquename);
    //! Disconnects from every notifier
    ~SyncedResource() override;

    //! Writes the name, then the derived resource's data
    virtual void AddDataToPacket(Lock& guard, sf::Packet& packet);
    //! Reads the derived resource's data from the packet, which stands after the name, then
    //! calls OnValueUpdated and tells the notifiers
    //! \returns false, with the reason logged, when the data was refused
    virtual bool UpdateDataFromPacket(Lock& guard, sf::Packet& packet);

    //! Connects the resource to the synchronised values
    virtual void StartSync(SyncedVariables& variables);

    //! Sends the changed data to the joined players, then calls OnValueUpdated and tells the
    //! notifiers. Call it after changing the data, on the main thread.
    void NotifyUpdatedValue();

    const std::string& GetResourceName() const { return ResourceName; }

    //! The name at the start of a resource's packet form
    //! \exception InvalidArgument "resource sync packet has invalid format" when there is none
    static std::string GetSyncedResourceNameFromPacket(sf::Packet& packet);

protected:
    //! Reads the data written by SerializeCustomDataToPacket
    //! \exception InvalidArgument for bad data
    virtual void UpdateCustomDataFromPacket(Lock& guard, sf::Packet& packet) = 0;
    virtual void SerializeCustomDataToPacket(Lock& guard, sf::Packet& packet) = 0;

    //! Has the first connected SyncedVariables send the resource; a warning when there is none
    virtual void UpdateOurNetworkValue(Lock& guard);
    //! Called after the data changed
    virtual void OnValueUpdated(Lock& guard);

    void _OnNotifierConnected(Lock& guard, BaseNotifierAll* parent, Lock& parentlock) override;
    void _OnNotifierDisconnected(Lock& guard, BaseNotifierAll* parent, Lock& parentlock) override;

    const std::string ResourceName;

private:
    //! The connected notifiers that are synchronised values, in connection order
    std::vector<SyncedVariables*> SyncedWith;
};

} // namespace Korvanesh
