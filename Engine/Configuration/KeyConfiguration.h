#pragma once
// The program's named controls and the keys bound to them
#include "Common/ThreadSafe.h"
#include "Input/Key.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvanesh {

//! Maps named controls ("MoveForward") to one or more keys. It is read from a key file in the
//! data-dump syntax, completed with the application's default bindings, and written back when a
//! binding was added. The in-memory form has no file and never touches one.
//!
//! Each line of the file binds one control: MoveForward = [["W"], ["Up+SHIFT"]];
//!
//! The bindings are guarded by the object's mutex; the fill callback, AddKeyIfMissing and Save
//! work with the lock they are given, the look-ups lock it themselves.
class KeyConfiguration : public ThreadSafe {
public:
    using KeyList = std::vector<Key<int>>;
    //! Adds the application's default bindings with AddKeyIfMissing, under the held lock
    using FillCallback = std::function<void(Lock& guard, KeyConfiguration* configuration)>;

    //! A configuration kept in the file
    explicit KeyConfiguration(const std::string& configfile);
    //! The in-memory form
    KeyConfiguration();
    //! Never writes the file
    ~KeyConfiguration();

    //! Loads the file, lets the callback (may be empty) add the defaults and writes the file
    //! when something was added. A key that cannot be read is logged with its text and its
    //! control and left out; the other keys are kept. A control whose name the file can't hold
    //! is logged and left out. A file that did not read whole and cleanly (any of these, or a
    //! file that is not text) is left as it is for good: Save never writes over it. Reading a
    //! file logs a few lines at most, texts from the file cut, and one that counts the rest; a
    //! file that did not read cleanly and binds no key at all is refused with one line, and all
    //! keys are the defaults.
    //! \returns true
    [[nodiscard]] bool Init(const FillCallback& callback);

    //! Binds the control to the default keys (text forms, see Key::ParseFromText) when it is
    //! not bound yet. A key of unknown name, which the file could not hold, is left out with a
    //! warning, and so is a control whose name the file can't hold or none of whose keys is
    //! known.
    //! \returns true when the control was added
    //! \exception InvalidArgument for a default key text that cannot be read
    bool AddKeyIfMissing(Lock& guard, const std::string& name,
                         const std::vector<std::string>& defaultkeys);

    void MarkAsChanged() { Changed = true; }

    //! Writes the bindings to the file; does nothing in the in-memory form and for a file that
    //! did not read cleanly. When the bindings read from the file are all unchanged, the controls
    //! added since follow the user's own text, which keeps its comments and order (a file that
    //! cannot take them so is left as it is, with a line saying so); otherwise every binding is
    //! written, in name order. The changed mark stays set.
    //! \returns false when the file could not be written (logged)
    bool Save(Lock& guard);

    //! Saves when a binding was added during the run
    void Release();

    //! A copy of the first key bound to the control; a key without a code, which matches
    //! nothing, for a control bound to no key
    //! \exception InvalidArgument "Key with name "<name>" not found" for a control that is not
    //! bound
    Key<int> ResolveControlNameToFirstKey(const std::string& controlname);

    //! The control's keys, empty when the control is not bound
    std::shared_ptr<KeyList> ResolveControlNameToKey(const std::string& controlname);

    //! The control's keys; the reference stays valid while the configuration lives
    //! \exception InvalidArgument "Key with name "<name>" not found" for a control that is not
    //! bound
    const KeyList& ResolveControlNameToKeyVector(const std::string& controlname);

    //! The first control, in name order, with a key that matches the pressed key (Key::Match);
    //! empty when none does
    std::string ResolveKeyToControlName(const Key<int>& pressed);

private:
    //! Reads the file's bindings. The lock must be held.
    void _LoadFile();

    //! The file's text for the current bindings (see Save); nothing when the user's text cannot
    //! take the added controls. The lock must be held.
    std::optional<std::string> _FileText() const;

    //! The control's entry
    //! \exception InvalidArgument when the control is not bound
    const std::shared_ptr<KeyList>& _FindControl(Lock& guard, const std::string& controlname);

    std::atomic<bool> Changed{false};
    const std::string KeyStorageFile;
    const bool InMemory;
    //! The file did not read cleanly, so it is never written over
    bool FileBroken = false;
    //! The file's text as it was read, empty when there was none
    std::string OriginalText;
    //! The statement of each control read from the file, as Save would write it
    std::map<std::string, std::string> LoadedStatements;
    std::map<std::string, std::shared_ptr<KeyList>> KeyConfigurations;
};

} // namespace Korvanesh
