/*
 * Holds the parsed objects of an object file and turns template instances into further objects. An
 * ObjectFile owns its objects, template definitions and instances, and rejects a duplicate name
 * when an object or definition is added. GenerateTemplatedObjects looks up each instance's
 * definition, which copies its object with the arguments put in place of the parameter names, and
 * the copy then goes through AddObject like any other. Definitions, instances and objects must
 * therefore be added before that step, and lookups made earlier do not see generated objects.
 * Small helpers at the top share the index and name lookups.
 */
#include "ObjectFiles/ObjectFile.h"

#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Common/StringOperations.h"
#include "Handlers/IDFactory.h"
#include "ObjectFiles/ObjectFileWriter.h"
#include "Script/ScriptExecutor.h"
#include "Script/ScriptModule.h"
#include "Script/ScriptScript.h"

#include <algorithm>

namespace Korvanesh {
namespace {

// The result refers into the container itself, so for a vector it is good only until the next
// change that moves the elements. With 3 elements, index 2 is the last that works and index 3
// throws.
template <class Container>
auto& ElementAt(const Container& container, size_t index) {
    if (index >= container.size())
        throw InvalidArgument("index is out of range");
    return container[index];
}

// Returns the pointer by value, so the caller shares ownership and the element outlives the
// container if need be. An index past the end gives an empty pointer instead of the exception
// ElementAt throws.
template <class Container>
auto SharedAt(const Container& container, size_t index) {
    return index < container.size() ? container[index] : nullptr;
}

// Compares names one by one and hands out a pointer that the vector still owns. Every element is
// dereferenced, so the vector must hold no empty pointers; the Add methods below refuse them.
template <class Block>
Block* FindByName(const std::vector<std::unique_ptr<Block>>& blocks, const std::string& name) {
    const auto found = std::find_if(blocks.begin(), blocks.end(), [&name](const auto& block) {
        return block->GetName() == name;
    });
    return found == blocks.end() ? nullptr : found->get();
}

// Tells which template values need their text replaced. The null and validity tests come first
// because the type is read through the block.
bool IsTextKind(const VariableBlock* value) {
    if (!value || !value->IsValid())
        return false;
    const int type = value->GetBlock()->Type;
    return type == DATABLOCK_TYPE_STRING || type == DATABLOCK_TYPE_WSTRING;
}

} // namespace

// ------------------------------------ //
// Lists and text blocks

ObjectFileListProper::ObjectFileListProper(const std::string& name) : Name(name) {}

bool ObjectFileListProper::AddVariable(std::shared_ptr<NamedVariableList> variable) {
    // The null test has to stay on the left, since the name is read through the pointer. Find
    // answers npos for a name that is not in the list yet.
    if (!variable || Variables.Find(variable->GetName()) != std::string::npos)
        return false;
    Variables.Add(variable);
    return true;
}

ObjectFileTextBlockProper::ObjectFileTextBlockProper(const std::string& name) : Name(name) {}

void ObjectFileTextBlockProper::AddTextLine(const std::string& line) {
    Lines.push_back(line);
}

// The reference points into Lines, so adding another line may invalidate it.
const std::string& ObjectFileTextBlockProper::GetLine(size_t index) const {
    return ElementAt(Lines, index);
}

// ------------------------------------ //
// Objects

ObjectFileObjectProper::ObjectFileObjectProper(const std::string& name, const std::string& typeName,
                                               std::vector<std::string>&& prefixes)
    : Name(name), TypeName(typeName), Prefixes(std::move(prefixes)) {}

ObjectFileObjectProper::~ObjectFileObjectProper() {
    // This drops only the object's own reference; a holder of a pointer from GetScript keeps the
    // script alive beyond the object.
    Script.reset();
    Lists.clear();
    TextBlocks.clear();
}

bool ObjectFileObjectProper::AddVariableList(std::unique_ptr<ObjectFileList>&& list) {
    // Moving into a local first empties the caller's pointer whatever the outcome, so a refused
    // list is destroyed when this method returns and the caller cannot try again with it.
    std::unique_ptr<ObjectFileList> taken(std::move(list));
    if (!taken || GetListWithName(taken->GetName()))
        return false;
    Lists.push_back(std::move(taken));
    return true;
}

bool ObjectFileObjectProper::AddTextBlock(std::unique_ptr<ObjectFileTextBlock>&& block) {
    // Same ownership rule as in AddVariableList. List names and text block names are checked
    // separately, so a list and a text block may share a name.
    std::unique_ptr<ObjectFileTextBlock> taken(std::move(block));
    if (!taken || GetTextBlockWithName(taken->GetName()))
        return false;
    TextBlocks.push_back(std::move(taken));
    return true;
}

void ObjectFileObjectProper::AddScriptScript(std::shared_ptr<ScriptScript> script) {
    if (Script) {
        Logger::Log().Warning("ObjectFileObject: already has a script, overwrote old one, name: " +
                              Name);
    }
    // An empty pointer is accepted too and leaves the object without a script.
    Script = std::move(script);
}

ObjectFileList* ObjectFileObjectProper::GetListWithName(const std::string& name) const {
    return FindByName(Lists, name);
}

ObjectFileList* ObjectFileObjectProper::GetList(size_t index) const {
    return ElementAt(Lists, index).get();
}

ObjectFileTextBlock* ObjectFileObjectProper::GetTextBlockWithName(const std::string& name) const {
    return FindByName(TextBlocks, name);
}

ObjectFileTextBlock* ObjectFileObjectProper::GetTextBlock(size_t index) const {
    return ElementAt(TextBlocks, index).get();
}

const std::string& ObjectFileObjectProper::GetPrefix(size_t index) const {
    return ElementAt(Prefixes, index);
}

// The pointer stays good for the life of the object, because Prefixes is const and never grows or
// moves.
const std::string* ObjectFileObjectProper::GetPrefixPtr(size_t index) const {
    return index < Prefixes.size() ? &Prefixes[index] : nullptr;
}

std::string ObjectFileObjectProper::Serialize(size_t indentation) {
    return ObjectFileWriter::WriteObject(*this, indentation);
}

// ------------------------------------ //
// Templates

ObjectFileTemplateDefinition::ObjectFileTemplateDefinition(const std::string& name,
                                                           std::vector<std::string>&& parameters,
                                                           std::shared_ptr<ObjectFileObject> object)
    : Name(name), Parameters(std::move(parameters)), TemplatedObject(std::move(object)) {}

// Takes the object before the parameters, while the constructor it forwards to takes the
// parameters first.
std::shared_ptr<ObjectFileTemplateDefinition>
ObjectFileTemplateDefinition::CreateFromObject(const std::string& name,
                                               std::shared_ptr<ObjectFileObject> object,
                                               std::vector<std::string>&& parameters) {
    return std::make_shared<ObjectFileTemplateDefinition>(name, std::move(parameters),
                                                          std::move(object));
}

void ObjectFileTemplateDefinition::ReplaceStringWithTemplateArguments(
    std::string& text, const std::vector<std::string>& arguments) const {
    // An argument that contains a later parameter name is itself replaced again: with parameters
    // A, B and arguments B, C, the text A becomes B at i = 0 and C at i = 1. The order of the
    // parameters is therefore part of the result. The second bound keeps the index inside a
    // shorter argument list.
    for (size_t i = 0; i < Parameters.size() && i < arguments.size(); ++i)
        text = StringOperations::Replace(text, Parameters[i], arguments[i]);
}

std::string ObjectFileTemplateDefinition::ReplaceStringTemplateArguments(
    const std::string& text, const std::vector<std::string>& arguments) const {
    // Works on a copy so that the template's own text stays unchanged for the next instance.
    std::string result = text;
    ReplaceStringWithTemplateArguments(result, arguments);
    return result;
}

std::unique_ptr<ObjectFileTemplateObject>
ObjectFileTemplateDefinition::CreateInstanceFromThis(const ObjectFileTemplateInstance& instance,
                                                     LErrorReporter* reporter) const {
    const std::vector<std::string>& arguments = instance.GetArguments();
    // Nothing is reported here; the null result leaves the message to the caller.
    if (arguments.size() != Parameters.size())
        return nullptr;

    const auto replaced = [&](const std::string& text) {
        return ReplaceStringTemplateArguments(text, arguments);
    };

    // The definition must have been made with an object, as it is dereferenced here. The source is
    // only read, since other instances copy from it too.
    const ObjectFileObject& from = *TemplatedObject;
    // Prefixes, name and type name are const in the new object, so all of them need their replaced
    // text before it is constructed.
    std::vector<std::string> prefixes;
    for (size_t i = 0; i < from.GetPrefixesCount(); ++i)
        prefixes.push_back(replaced(from.GetPrefix(i)));

    auto object = std::make_unique<ObjectFileTemplateObject>(
        replaced(from.GetName()), replaced(from.GetTypeName()), std::move(prefixes));

    for (size_t i = 0; i < from.GetListCount(); ++i) {
        ObjectFileList& fromList = *from.GetList(i);
        auto list = std::make_unique<ObjectFileListProper>(replaced(fromList.GetName()));

        // Each variable is rebuilt value by value, so the copies share no value blocks with the
        // template and can be changed on their own.
        NamedVars& variables = fromList.GetVariables();
        for (size_t v = 0; v < variables.GetVariableCount(); ++v) {
            const NamedVariableList& variable = *variables.GetValueDirectRaw(v);

            auto copy = std::make_shared<NamedVariableList>(replaced(variable.GetName()));
            for (const VariableBlock* value : variable.GetValues()) {
                // Numbers and other values that are not text hold no parameter names and are
                // copied as they are. A null entry becomes a default block rather than being
                // skipped, so later values keep their index.
                if (!IsTextKind(value)) {
                    copy->PushValue(value ? std::make_unique<VariableBlock>(*value)
                                          : std::make_unique<VariableBlock>());
                    continue;
                }

                // Read again, so that a text that became a number is one
                try {
                    // The text is parsed by this constructor, which throws InvalidArgument when
                    // the replaced text cannot be read as a value.
                    copy->PushValue(std::make_unique<VariableBlock>(
                        replaced(value->ConvertToString()), nullptr));
                } catch (const InvalidArgument& exception) {
                    if (reporter) {
                        reporter->Warning("ObjectFileTemplates: a templated list has an invalid "
                                          "value to parse, using empty string instead:");
                        exception.Print(reporter);
                    }
                    // A value is pushed even after a failed parse, so the variable keeps as many
                    // values as in the template. Passing a ready DataBlock avoids parsing again.
                    copy->PushValue(
                        std::make_unique<VariableBlock>(new DataBlock<std::string>(std::string())));
                }
            }

            // A variable whose new name is already in the list is dropped
            list->AddVariable(copy);
        }
        // As is a list or text block whose new name is in use
        object->AddVariableList(std::move(list));
    }

    for (size_t i = 0; i < from.GetTextBlockCount(); ++i) {
        const ObjectFileTextBlock& fromBlock = *from.GetTextBlock(i);
        auto block = std::make_unique<ObjectFileTextBlockProper>(replaced(fromBlock.GetName()));
        // Lines are only replaced, never parsed, and keep their order and count.
        for (size_t line = 0; line < fromBlock.GetLineCount(); ++line)
            block->AddTextLine(replaced(fromBlock.GetLine(line)));
        object->AddTextBlock(std::move(block));
    }

    const std::shared_ptr<ScriptScript> script = from.GetScript();
    // A script without a module, or whose module has no segments, is skipped without a message,
    // and the generated object simply has no script.
    const std::shared_ptr<ScriptModule> module = script ? script->GetModuleSafe() : nullptr;
    if (module && module->GetScriptSegmentCount() > 0) {
        ScriptExecutor* executor = ScriptExecutor::Get();
        IDFactory* ids = IDFactory::Get();
        // Checked only when there is a script to copy, so templates without one work with neither
        // of these present. Returning null discards the lists and text blocks built so far.
        if (!executor || !ids) {
            if (reporter) {
                reporter->Error("ObjectFileTemplates: the script of template " + Name +
                                " needs the script executor and the id factory, which don't "
                                "exist");
            }
            return nullptr;
        }

        const std::shared_ptr<ScriptSourceFileData> segment = module->GetScriptSegment(0);
        // The same id goes to the new module and to the ScriptScript below, which ties the object
        // to that module. Each instance draws its own id, so instances do not share a module.
        const int id = ids->ProduceID();
        const auto created =
            executor->CreateNewModule(replaced(module->GetName()), module->GetSource(), id);
        const auto createdModule = created.lock();
        // The code gets the arguments put in, but the source file and start line stay those of the
        // template, so positions still refer to the text the template was read from.
        createdModule->AddScriptSegment(std::make_shared<ScriptSourceFileData>(
            segment->SourceFile, segment->StartLine, replaced(*segment->SourceCode)));
        // Set after the segment is added, so the module is marked ready only once it has its code.
        createdModule->SetBuildState(SCRIPTBUILDSTATE_READYTOBUILD);
        object->AddScriptScript(std::make_shared<ScriptScript>(id, created));
    }

    return object;
}

std::string ObjectFileTemplateDefinition::Serialize() const {
    return ObjectFileWriter::WriteTemplateDefinition(*this);
}

ObjectFileTemplateInstance::ObjectFileTemplateInstance(const std::string& definitionName,
                                                       std::vector<std::string>&& arguments)
    : DefinitionName(definitionName), Arguments(std::move(arguments)) {}

std::string ObjectFileTemplateInstance::Serialize(size_t indentation) const {
    return ObjectFileWriter::WriteTemplateInstance(*this, indentation);
}

// ------------------------------------ //
// ObjectFile

ObjectFile::ObjectFile() = default;

ObjectFile::ObjectFile(NamedVars& variables) : Variables(&variables) {}

ObjectFile::~ObjectFile() = default;

bool ObjectFile::AddNamedVariable(std::shared_ptr<NamedVariableList> variable) {
    if (!variable || Variables.Find(variable->GetName()) != std::string::npos)
        return false;
    Variables.Add(variable);
    return true;
}

bool ObjectFile::AddNamedVariable(NamedVariableList* variable) {
    // Wrapping the pointer before any check is what destroys a refused list, so the caller must
    // not touch the pointer after a false result.
    return AddNamedVariable(std::shared_ptr<NamedVariableList>(variable));
}

bool ObjectFile::AddObject(std::shared_ptr<ObjectFileObject> object) {
    // The insert is both the test and the registration: its second member is false when the name
    // was there already. ObjectNames and Objects must grow together, or IsObjectNameInUse would
    // disagree with the stored objects.
    if (!object || !ObjectNames.insert(object->GetName()).second)
        return false;
    Objects.push_back(std::move(object));
    return true;
}

bool ObjectFile::AddObject(ObjectFileObject* object) {
    // As with variables, ownership passes even when the object is refused.
    return AddObject(std::shared_ptr<ObjectFileObject>(object));
}

bool ObjectFile::AddTemplate(std::shared_ptr<ObjectFileTemplateDefinition> definition) {
    if (!definition || FindTemplateDefinition(definition->GetName()))
        return false;
    TemplateDefinitions.push_back(std::move(definition));
    return true;
}

bool ObjectFile::AddTemplateInstance(std::shared_ptr<ObjectFileTemplateInstance> instance) {
    if (!instance)
        return false;
    // Two equal instances are both kept; the clash shows up only when the second one generates an
    // object whose name is taken.
    TemplateInstances.push_back(std::move(instance));
    return true;
}

bool ObjectFile::IsObjectNameInUse(const std::string& name) const {
    return ObjectNames.count(name) > 0;
}

ObjectFileObject* ObjectFile::GetObjectFromIndex(size_t index) const {
    return ElementAt(Objects, index).get();
}

std::shared_ptr<ObjectFileObject> ObjectFile::GetObject(size_t index) const {
    return SharedAt(Objects, index);
}

// Searches in the order of adding, so objects read from the file come before ones generated later.
ObjectFileObject* ObjectFile::GetObjectWithType(const std::string& typeName) const {
    const auto found =
        std::find_if(Objects.begin(), Objects.end(),
                     [&typeName](const auto& object) { return object->GetTypeName() == typeName; });
    return found == Objects.end() ? nullptr : found->get();
}

std::vector<ObjectFileObject*>
ObjectFile::GetAllObjectsWithType(const std::string& typeName) const {
    // The pointers are not owning and must not be used after this ObjectFile is gone, unless the
    // object is also held elsewhere.
    std::vector<ObjectFileObject*> found;
    for (const auto& object : Objects) {
        if (object->GetTypeName() == typeName)
            found.push_back(object.get());
    }
    return found;
}

std::shared_ptr<ObjectFileTemplateDefinition>
ObjectFile::GetTemplateDefinition(size_t index) const {
    return SharedAt(TemplateDefinitions, index);
}

std::shared_ptr<ObjectFileTemplateInstance> ObjectFile::GetTemplateInstance(size_t index) const {
    return SharedAt(TemplateInstances, index);
}

// AddTemplate uses this search to keep names unique, so at most one definition can match.
std::shared_ptr<ObjectFileTemplateDefinition>
ObjectFile::FindTemplateDefinition(const std::string& name) const {
    const auto found =
        std::find_if(TemplateDefinitions.begin(), TemplateDefinitions.end(),
                     [&name](const auto& definition) { return definition->GetName() == name; });
    return found == TemplateDefinitions.end() ? nullptr : *found;
}

bool ObjectFile::GenerateTemplatedObjects(LErrorReporter* reporter) {
    // Instances stay in the list afterwards, so running this a second time generates the same
    // names again and fails at the first instance.
    for (const auto& instance : TemplateInstances) {
        const std::string& name = instance->GetNameOfParentTemplate();
        const auto definition = FindTemplateDefinition(name);
        if (!definition) {
            reporter->Error("ObjectFile: could not find template definition with name: " + name);
            return false;
        }

        std::shared_ptr<ObjectFileObject> object =
            definition->CreateInstanceFromThis(*instance, reporter);
        // Null also comes from a missing script executor or id factory; CreateInstanceFromThis has
        // then already reported that, and this message follows it.
        if (!object) {
            reporter->Error("ObjectFile: could not instantiate template (parameter count "
                            "probably didn't match), name: " +
                            name);
            return false;
        }

        // The shared pointer is passed as a copy, not moved, because the error text below still
        // reads the object's name after a refusal.
        if (!AddObject(object)) {
            reporter->Error("ObjectFile: template instance's result was an object whose name is "
                            "already in use, template name: " +
                            name + ", result object: " + object->GetName());
            return false;
        }
    }
    return true;
}

} // namespace Korvanesh
