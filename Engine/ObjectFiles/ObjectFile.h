#pragma once
// The in-memory model of an object file: top-level named values, objects with their variable
// lists, text blocks and script, and the templates that generate further objects
#include "Common/DataStoring/NamedVars.h"

#include "Common/ErrorReporter.h"

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace Korvanesh {

class ScriptScript;

//! A named list of variables inside an object
class ObjectFileList {
public:
    virtual ~ObjectFileList() = default;

    //! \returns false, storing nothing, for an empty pointer or a name already in the list
    virtual bool AddVariable(std::shared_ptr<NamedVariableList> variable) = 0;
    virtual NamedVars& GetVariables() = 0;
    virtual const std::string& GetName() const = 0;
};

//! A named list of text lines inside an object
class ObjectFileTextBlock {
public:
    virtual ~ObjectFileTextBlock() = default;

    virtual void AddTextLine(const std::string& line) = 0;
    virtual size_t GetLineCount() const = 0;
    //! \exception InvalidArgument "index is out of range"
    virtual const std::string& GetLine(size_t index) const = 0;
    virtual const std::string& GetName() const = 0;
};

//! One object of an object file: a name, an optional type name, prefixes, and a body of
//! variable lists, text blocks and at most one script
class ObjectFileObject {
public:
    virtual ~ObjectFileObject() = default;

    virtual const std::string& GetName() const = 0;
    //! Takes the list at once; a list whose name is in use is destroyed
    //! \returns false when a list of the same name exists
    virtual bool AddVariableList(std::unique_ptr<ObjectFileList>&& list) = 0;
    //! Takes the block at once; a block whose name is in use is destroyed
    //! \returns false when a text block of the same name exists
    virtual bool AddTextBlock(std::unique_ptr<ObjectFileTextBlock>&& block) = 0;
    //! Replaces the script, logging a warning when there was one
    virtual void AddScriptScript(std::shared_ptr<ScriptScript> script) = 0;

    //! Empty when the object has no type
    virtual const std::string& GetTypeName() const = 0;

    //! The first list with exactly that name, null when there is none
    virtual ObjectFileList* GetListWithName(const std::string& name) const = 0;
    virtual size_t GetListCount() const = 0;
    //! \exception InvalidArgument "index is out of range"
    virtual ObjectFileList* GetList(size_t index) const = 0;

    //! The first text block with exactly that name, null when there is none
    virtual ObjectFileTextBlock* GetTextBlockWithName(const std::string& name) const = 0;
    virtual size_t GetTextBlockCount() const = 0;
    //! \exception InvalidArgument "index is out of range"
    virtual ObjectFileTextBlock* GetTextBlock(size_t index) const = 0;

    //! Empty when the object has no script
    virtual std::shared_ptr<ScriptScript> GetScript() const = 0;

    virtual size_t GetPrefixesCount() const = 0;
    //! \exception InvalidArgument "index is out of range"
    virtual const std::string& GetPrefix(size_t index) const = 0;

    //! True for objects generated from a template instance; the writer leaves them out, as
    //! reading the instance generates them again
    virtual bool IsThisTemplated() const = 0;

    //! The object's text in the object-file format
    //! \exception InvalidArgument when a part of the object cannot be written so that it reads
    //! back unchanged; InvalidType for a value that has no text form
    virtual std::string Serialize(size_t indentation = 0) = 0;
};

class ObjectFileListProper : public ObjectFileList {
public:
    explicit ObjectFileListProper(const std::string& name);

    bool AddVariable(std::shared_ptr<NamedVariableList> variable) override;
    NamedVars& GetVariables() override { return Variables; }
    const std::string& GetName() const override { return Name; }

private:
    const std::string Name;
    NamedVars Variables;
};

class ObjectFileTextBlockProper : public ObjectFileTextBlock {
public:
    explicit ObjectFileTextBlockProper(const std::string& name);

    void AddTextLine(const std::string& line) override;
    size_t GetLineCount() const override { return Lines.size(); }
    const std::string& GetLine(size_t index) const override;
    const std::string& GetName() const override { return Name; }

private:
    const std::string Name;
    std::vector<std::string> Lines;
};

class ObjectFileObjectProper : public ObjectFileObject {
public:
    ObjectFileObjectProper(const std::string& name, const std::string& typeName,
                           std::vector<std::string>&& prefixes);
    //! Releases the script before the lists and text blocks
    ~ObjectFileObjectProper() override;

    ObjectFileObjectProper(const ObjectFileObjectProper&) = delete;
    ObjectFileObjectProper& operator=(const ObjectFileObjectProper&) = delete;

    const std::string& GetName() const override { return Name; }
    bool AddVariableList(std::unique_ptr<ObjectFileList>&& list) override;
    bool AddTextBlock(std::unique_ptr<ObjectFileTextBlock>&& block) override;
    void AddScriptScript(std::shared_ptr<ScriptScript> script) override;
    const std::string& GetTypeName() const override { return TypeName; }

    ObjectFileList* GetListWithName(const std::string& name) const override;
    size_t GetListCount() const override { return Lists.size(); }
    ObjectFileList* GetList(size_t index) const override;

    ObjectFileTextBlock* GetTextBlockWithName(const std::string& name) const override;
    size_t GetTextBlockCount() const override { return TextBlocks.size(); }
    ObjectFileTextBlock* GetTextBlock(size_t index) const override;

    std::shared_ptr<ScriptScript> GetScript() const override { return Script; }

    size_t GetPrefixesCount() const override { return Prefixes.size(); }
    const std::string& GetPrefix(size_t index) const override;
    //! Null when the index is out of range
    const std::string* GetPrefixPtr(size_t index) const;

    bool IsThisTemplated() const override { return false; }

    std::string Serialize(size_t indentation = 0) override;

private:
    const std::string Name;
    const std::string TypeName;
    const std::vector<std::string> Prefixes;
    std::vector<std::unique_ptr<ObjectFileList>> Lists;
    std::vector<std::unique_ptr<ObjectFileTextBlock>> TextBlocks;
    std::shared_ptr<ScriptScript> Script;
};

//! An object generated from a template instance
class ObjectFileTemplateObject : public ObjectFileObjectProper {
public:
    using ObjectFileObjectProper::ObjectFileObjectProper;

    bool IsThisTemplated() const override { return true; }
};

class ObjectFileTemplateInstance;

//! A named object with parameter names; each instance generates a copy of the object with the
//! parameter names replaced by the instance's arguments
class ObjectFileTemplateDefinition {
public:
    ObjectFileTemplateDefinition(const std::string& name, std::vector<std::string>&& parameters,
                                 std::shared_ptr<ObjectFileObject> object);

    static std::shared_ptr<ObjectFileTemplateDefinition>
    CreateFromObject(const std::string& name, std::shared_ptr<ObjectFileObject> object,
                     std::vector<std::string>&& parameters);

    const std::string& GetName() const { return Name; }
    const std::vector<std::string>& GetParameters() const { return Parameters; }
    ObjectFileObject& GetObject() const { return *TemplatedObject; }

    //! The object for the instance's arguments. Values that were text are read again after the
    //! replacing, so a text that became 42 is an int; one that no longer reads is reported as
    //! a warning to reporter (which may be null) and becomes an empty text. The first source
    //! segment of the object's script becomes a new module of the script executor.
    //! \returns null when the argument count differs from the parameter count, or, after
    //! reporting it, when the object has a script and the script executor or the id factory is
    //! missing
    std::unique_ptr<ObjectFileTemplateObject>
    CreateInstanceFromThis(const ObjectFileTemplateInstance& instance,
                           LErrorReporter* reporter) const;

    //! The definition's text in the object-file format
    //! \exception InvalidArgument or InvalidType as ObjectFileObject::Serialize
    std::string Serialize() const;

    //! Replaces each parameter name in turn, in declaration order, by the argument at its index;
    //! each step works on the result of the previous one. The counts must be equal.
    void ReplaceStringWithTemplateArguments(std::string& text,
                                            const std::vector<std::string>& arguments) const;
    std::string ReplaceStringTemplateArguments(const std::string& text,
                                               const std::vector<std::string>& arguments) const;

private:
    const std::string Name;
    const std::vector<std::string> Parameters;
    const std::shared_ptr<ObjectFileObject> TemplatedObject;
};

//! A use of a template definition with its arguments
class ObjectFileTemplateInstance {
public:
    ObjectFileTemplateInstance(const std::string& definitionName,
                               std::vector<std::string>&& arguments);

    const std::string& GetNameOfParentTemplate() const { return DefinitionName; }
    const std::vector<std::string>& GetArguments() const { return Arguments; }

    //! The instance's text in the object-file format
    //! \exception InvalidArgument when an argument cannot be written so that it reads back
    std::string Serialize(size_t indentation = 0) const;

private:
    const std::string DefinitionName;
    const std::vector<std::string> Arguments;
};

//! A parsed object file. Plain data without locks: one thread at a time uses a model. Names of
//! objects and of template definitions are unique, as are the names of top-level variables.
class ObjectFile {
public:
    ObjectFile();
    //! Takes the variables out of the collection, leaving it empty
    explicit ObjectFile(NamedVars& variables);
    ~ObjectFile();

    ObjectFile(const ObjectFile&) = delete;
    ObjectFile& operator=(const ObjectFile&) = delete;

    //! \returns false, storing nothing, for an empty pointer or a name in use
    bool AddNamedVariable(std::shared_ptr<NamedVariableList> variable);
    //! Takes ownership; the list is destroyed when it is not stored
    bool AddNamedVariable(NamedVariableList* variable);

    //! \returns false, storing nothing, for an empty pointer or an object name in use
    bool AddObject(std::shared_ptr<ObjectFileObject> object);
    //! Takes ownership; the object is destroyed when it is not stored
    bool AddObject(ObjectFileObject* object);

    //! \returns false, storing nothing, for an empty pointer or a definition name in use
    bool AddTemplate(std::shared_ptr<ObjectFileTemplateDefinition> definition);
    //! Instances are not checked until GenerateTemplatedObjects
    //! \returns false, storing nothing, for an empty pointer
    bool AddTemplateInstance(std::shared_ptr<ObjectFileTemplateInstance> instance);

    bool IsObjectNameInUse(const std::string& name) const;

    NamedVars* GetVariables() { return &Variables; }

    //! The number of objects, generated ones included
    size_t GetTotalObjectCount() const { return Objects.size(); }
    //! \exception InvalidArgument "index is out of range"
    ObjectFileObject* GetObjectFromIndex(size_t index) const;
    //! Empty when the index is out of range
    std::shared_ptr<ObjectFileObject> GetObject(size_t index) const;
    //! The first object of the type, null when there is none
    ObjectFileObject* GetObjectWithType(const std::string& typeName) const;
    std::vector<ObjectFileObject*> GetAllObjectsWithType(const std::string& typeName) const;

    size_t GetTemplateDefinitionCount() const { return TemplateDefinitions.size(); }
    //! Empty when the index is out of range
    std::shared_ptr<ObjectFileTemplateDefinition> GetTemplateDefinition(size_t index) const;
    size_t GetTemplateInstanceCount() const { return TemplateInstances.size(); }
    //! Empty when the index is out of range
    std::shared_ptr<ObjectFileTemplateInstance> GetTemplateInstance(size_t index) const;
    //! Empty when there is none
    std::shared_ptr<ObjectFileTemplateDefinition>
    FindTemplateDefinition(const std::string& name) const;

    //! Adds the object of every template instance, in order. Stops at the first instance whose
    //! definition is missing, whose argument count is wrong or whose object's name is in use,
    //! reporting it to the reporter (not null); the objects generated before it stay.
    bool GenerateTemplatedObjects(LErrorReporter* reporter);

private:
    std::vector<std::shared_ptr<ObjectFileObject>> Objects;
    //! The names of Objects, which never change once an object exists
    std::unordered_set<std::string> ObjectNames;
    std::vector<std::shared_ptr<ObjectFileTemplateDefinition>> TemplateDefinitions;
    std::vector<std::shared_ptr<ObjectFileTemplateInstance>> TemplateInstances;
    NamedVars Variables;
};

} // namespace Korvanesh
