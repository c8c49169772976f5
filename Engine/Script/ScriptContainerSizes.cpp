#include "Script/ScriptContainerSizes.h"

#include <angelscript.h>
#include <angelscript/scriptarray.h>
#include <angelscript/scriptdictionary.h>
#include <angelscript/scriptgrid.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

using namespace AngelScript;

namespace Korvanesh {
namespace {

//! The allocator hands out memory in chunks of this many bytes, with this much of each chunk its
//! own, and no chunk smaller than the least
constexpr uint64_t AllocationChunk = 16;
constexpr uint64_t AllocationOverhead = 8;
constexpr uint64_t LeastAllocation = 32;
//! What an object of a registered reference type takes (they tell no size): the add-ons' own
//! classes with their first allocation
constexpr uint64_t ReferenceObjectBytes = 96;
//! Objects held inside objects deeper than this are counted without being opened
constexpr int MaxCountedNesting = 64;

//! What scripts hold, in the bytes that the allocator gave for each block. Signed, so that a
//! block that was allocated before the count began and freed through it can't wrap it.
std::atomic<int64_t> ScriptMemory{0};

int64_t BlockBytes(void* block) {
    return static_cast<int64_t>(malloc_usable_size(block));
}

//! The script library's own allocations: its objects and those of scripts, the objects that
//! containers make for their elements, every string, dictionary and value object. Counted and
//! never refused, as the library does not survive a refused allocation everywhere (a script
//! object that can't be allocated ends the process).
void* AllocateLibraryMemory(size_t bytes) {
    void* block = std::malloc(bytes);
    if (block)
        ScriptMemory.fetch_add(BlockBytes(block), std::memory_order_relaxed);
    return block;
}

//! The buffers of arrays and grids: refused past the budget to a running script (the add-ons
//! then raise "Out of memory"); what engine code asks for outside scripts is never refused
void* AllocateContainerMemory(size_t bytes) {
    if (SaturatingSum(ScriptMemoryInUse(), bytes) > MaxScriptMemoryBytes && asGetActiveContext())
        return nullptr;
    return AllocateLibraryMemory(bytes);
}

void FreeScriptMemory(void* block) {
    if (!block)
        return;
    ScriptMemory.fetch_sub(BlockBytes(block), std::memory_order_relaxed);
    std::free(block);
}

//! Everything the script library and the array and grid add-ons allocate is counted from the
//! program's start, before any script engine is made
[[maybe_unused]] const bool ScriptMemoryCounted = [] {
    asSetGlobalMemoryFunctions(AllocateLibraryMemory, FreeScriptMemory);
    CScriptArray::SetMemoryFunctions(AllocateContainerMemory, FreeScriptMemory);
    CScriptGrid::SetMemoryFunctions(AllocateContainerMemory, FreeScriptMemory);
    return true;
}();

uint64_t Allocated(uint64_t bytes) {
    const uint64_t chunks =
        SaturatingSum(bytes, AllocationOverhead + AllocationChunk - 1) / AllocationChunk;
    return std::max(SaturatingProduct(chunks, AllocationChunk), LeastAllocation);
}

bool IsObject(int typeId) {
    return (typeId & asTYPEID_MASK_OBJECT) && !(typeId & asTYPEID_OBJHANDLE);
}

uint64_t SlotBytes(asIScriptEngine* engine, int typeId) {
    if (typeId & asTYPEID_MASK_OBJECT)
        return sizeof(void*);
    const int size = engine->GetSizeOfPrimitiveType(typeId);
    return size > 0 ? static_cast<uint64_t>(size) : sizeof(void*);
}

uint64_t NewObjectBytes(const asITypeInfo* type) {
    return type->GetSize() > 0 ? Allocated(type->GetSize()) : ReferenceObjectBytes;
}

//! Whether the type is the add-on's type of that name (add-ons register in the global namespace)
bool IsAddonType(const asITypeInfo* type, const char* name) {
    const char* space = type->GetNamespace();
    return (!space || !*space) && std::strcmp(type->GetName(), name) == 0;
}

//! Adds up what copies of objects take, until the total passes the bound
class ObjectCount {
public:
    explicit ObjectCount(asIScriptEngine* engine) : Engine(engine) {}

    void AddObject(int typeId, const void* object, int nesting) {
        const asITypeInfo* type = Engine->GetTypeInfoById(typeId);
        if (!type || !object)
            return;
        Add(NewObjectBytes(type));
        if (nesting >= MaxCountedNesting || Full())
            return;

        if (type->GetFlags() & asOBJ_SCRIPT_OBJECT) {
            AddMembers(static_cast<const asIScriptObject*>(object), nesting);
        } else if (IsAddonType(type, "string")) {
            Add(StringLength(type, object));
        } else if (IsAddonType(type, "array")) {
            AddArray(*static_cast<const CScriptArray*>(object), nesting);
        } else if (IsAddonType(type, "grid")) {
            AddGrid(*static_cast<const CScriptGrid*>(object), nesting);
        } else if (IsAddonType(type, "dictionary")) {
            AddDictionary(*static_cast<const CScriptDictionary*>(object), nesting);
        }
    }

    void Add(uint64_t bytes) { Total = SaturatingSum(Total, bytes); }
    [[nodiscard]] bool Full() const { return Total > MaxScriptContainerBytes; }
    [[nodiscard]] uint64_t Bytes() const { return Total; }

private:
    //! A string held by a container or an object is an object of its own, allocated by the
    //! script engine; one that a script passes may sit misaligned on the script's stack, and is
    //! read through a copy made by the string type's own behaviour
    uint64_t StringLength(const asITypeInfo* type, const void* object) const {
        if (reinterpret_cast<uintptr_t>(object) % alignof(std::string) == 0)
            return static_cast<const std::string*>(object)->size();
        std::string copy;
        Engine->AssignScriptObject(&copy, const_cast<void*>(object), type);
        return copy.size();
    }

    //! One element or value held in a slot: the slot, and the object when it is one
    void AddHeld(int typeId, const void* value, int nesting) {
        Add(SlotBytes(Engine, typeId));
        if (IsObject(typeId))
            AddObject(typeId, value, nesting + 1);
    }

    void AddMembers(const asIScriptObject* object, int nesting) {
        // The script library reads members through a non-const object only
        auto* members = const_cast<asIScriptObject*>(object);
        for (asUINT i = 0; i < members->GetPropertyCount() && !Full(); ++i) {
            const int typeId = members->GetPropertyTypeId(i);
            if (IsObject(typeId))
                AddObject(typeId, members->GetAddressOfProperty(i), nesting + 1);
        }
    }

    void AddArray(const CScriptArray& array, int nesting) {
        const int typeId = array.GetElementTypeId();
        if (!IsObject(typeId)) {
            Add(SaturatingProduct(array.GetSize(), SlotBytes(Engine, typeId)));
            return;
        }
        for (asUINT i = 0; i < array.GetSize() && !Full(); ++i)
            AddHeld(typeId, array.At(i), nesting);
    }

    void AddGrid(const CScriptGrid& grid, int nesting) {
        const int typeId = grid.GetElementTypeId();
        const uint64_t cells = SaturatingProduct(grid.GetWidth(), grid.GetHeight());
        if (!IsObject(typeId)) {
            Add(SaturatingProduct(cells, SlotBytes(Engine, typeId)));
            return;
        }
        for (asUINT y = 0; y < grid.GetHeight() && !Full(); ++y) {
            for (asUINT x = 0; x < grid.GetWidth() && !Full(); ++x)
                AddHeld(typeId, grid.At(x, y), nesting);
        }
    }

    void AddDictionary(const CScriptDictionary& dictionary, int nesting) {
        for (auto entry = dictionary.begin(); entry != dictionary.end() && !Full(); ++entry) {
            // The key is a string in the entry's node
            Add(Allocated(SaturatingSum(sizeof(std::string), entry.GetKey().size())));
            AddHeld(entry.GetTypeId(), entry.GetAddressOfValue(), nesting);
        }
    }

    asIScriptEngine* Engine;
    uint64_t Total = 0;
};

} // namespace

bool FitsScriptContainer(uint64_t bytes, const char* kind) {
    if (bytes <= MaxScriptContainerBytes)
        return true;
    RaiseScriptException(std::string("Too large ") + kind + " size: it would hold more than " +
                         std::to_string(MaxScriptContainerBytes) + " bytes");
    return false;
}

uint64_t ScriptMemoryInUse() {
    return static_cast<uint64_t>(
        std::max<int64_t>(ScriptMemory.load(std::memory_order_relaxed), 0));
}

bool FitsScriptMemory(uint64_t bytes) {
    if (SaturatingSum(ScriptMemoryInUse(), bytes) <= MaxScriptMemoryBytes)
        return true;
    RaiseScriptException("Out of memory");
    return false;
}

void RaiseScriptException(const std::string& text) {
    if (asIScriptContext* context = asGetActiveContext())
        context->SetException(text.c_str());
}

uint64_t SaturatingProduct(uint64_t a, uint64_t b) {
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a)
        return std::numeric_limits<uint64_t>::max();
    return a * b;
}

uint64_t SaturatingSum(uint64_t a, uint64_t b) {
    if (b > std::numeric_limits<uint64_t>::max() - a)
        return std::numeric_limits<uint64_t>::max();
    return a + b;
}

uint64_t ScriptSlotBytes(asIScriptEngine* engine, int elementTypeId) {
    return SlotBytes(engine, elementTypeId);
}

uint64_t ScriptElementBytes(asIScriptEngine* engine, int elementTypeId, const void* value) {
    const uint64_t slot = SlotBytes(engine, elementTypeId);
    if (!IsObject(elementTypeId))
        return slot;
    if (value)
        return SaturatingSum(slot, ScriptObjectBytes(engine, elementTypeId, value));

    const asITypeInfo* type = engine->GetTypeInfoById(elementTypeId);
    return SaturatingSum(slot, type ? NewObjectBytes(type) : ReferenceObjectBytes);
}

uint64_t ScriptObjectBytes(asIScriptEngine* engine, int typeId, const void* object) {
    ObjectCount count(engine);
    count.AddObject(typeId, object, 0);
    return count.Bytes();
}

} // namespace Korvanesh
