#pragma once
// Notifiers and notifiables that scripts make; each runs a script callback when it is notified
#include "Common/ReferenceCounted.h"
#include "Events/Notifiers.h"
#include "Script/AngelScriptFwd.h"

namespace Korvanesh {

using AngelScript::asIScriptEngine;
using AngelScript::asIScriptFunction;

//! A notifier whose callback runs when a connected notifiable notifies. Connections hold no
//! reference: scripts keep their notifiers alive through their own handles.
class ScriptNotifier : public BaseNotifierAll, public ReferenceCounted {
public:
    //! Takes over the caller's reference to the callback
    explicit ScriptNotifier(asIScriptFunction* callback);
    //! Disconnects every notifiable, then releases the callback
    ~ScriptNotifier() override;

    //! Runs the callback; a failed run is logged
    void OnNotified(Lock& ownlock, BaseNotifiableAll* child, Lock& childlock) override;

private:
    asIScriptFunction* Callback;
};

//! A notifiable whose callback runs when a connected notifier notifies
class ScriptNotifiable : public BaseNotifiableAll, public ReferenceCounted {
public:
    //! Takes over the caller's reference to the callback
    explicit ScriptNotifiable(asIScriptFunction* callback);
    //! Disconnects from every notifier, then releases the callback
    ~ScriptNotifiable() override;

    //! Runs the callback; a failed run is logged
    void OnNotified(Lock& ownlock, BaseNotifierAll* parent, Lock& parentlock) override;

private:
    asIScriptFunction* Callback;
};

//! Registers the callback type "NotifierCallback", the notifier types and the connect methods
//! \returns false at the first failed registration, which is logged
bool BindNotifiers(asIScriptEngine* engine);

} // namespace Korvanesh
