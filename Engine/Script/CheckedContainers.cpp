#include "Script/CheckedAddonNatives.h"
#include "Script/ScriptContainerSizes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

using namespace AngelScript;

namespace Korvanesh::CheckedNatives {
namespace {

constexpr const char* OutOfBounds = "Index out of bounds";
//! What the add-ons say when an allocation is refused
constexpr const char* OutOfMemory = "Out of memory";

//! What elements of the container type's element type take, each
uint64_t ElementBytesOf(asITypeInfo* containerType, const void* value = nullptr) {
    return ScriptElementBytes(containerType->GetEngine(), containerType->GetSubTypeId(), value);
}

//! What each element of the container type takes in the container's own buffer
uint64_t SlotBytesOf(asITypeInfo* containerType) {
    return ScriptSlotBytes(containerType->GetEngine(), containerType->GetSubTypeId());
}

//! What a container's buffer of the elements and the objects it makes for the new ones take
uint64_t GrowthBytes(asITypeInfo* type, uint64_t elements, uint64_t added, const void* value) {
    const uint64_t slot = SlotBytesOf(type);
    return SaturatingSum(SaturatingProduct(elements, slot),
                         SaturatingProduct(added, ElementBytesOf(type, value) - slot));
}

//! Whether an array of the length fits its own bound and, where it needs a buffer longer than the
//! kept length, the memory of scripts
bool FitsArray(asITypeInfo* type, uint64_t length, const void* value = nullptr, uint64_t kept = 0) {
    return FitsScriptContainer(SaturatingProduct(length, ElementBytesOf(type, value)), "array") &&
           (length <= kept || FitsScriptMemory(GrowthBytes(type, length, length - kept, value)));
}

//! An empty side counts as one: the add-on walks the other side's rows or columns to copy them
bool FitsGrid(asITypeInfo* type, uint64_t width, uint64_t height, const void* value = nullptr) {
    const uint64_t cells =
        SaturatingProduct(std::max<uint64_t>(width, 1), std::max<uint64_t>(height, 1));
    return FitsScriptContainer(SaturatingProduct(cells, ElementBytesOf(type, value)), "grid") &&
           FitsScriptMemory(GrowthBytes(type, cells, cells, value));
}

//! A container that the add-on made while a script exception was raised (by its constructor or
//! an element's) is let go, and the factory gives none
template <class Container>
Container* UnlessExceptionRaised(Container* made) {
    asIScriptContext* context = asGetActiveContext();
    if (made && context && context->GetState() == asEXECUTION_EXCEPTION) {
        made->Release();
        return nullptr;
    }
    return made;
}

//! The add-on grows an array's buffer to the exact new length, which makes adding element by
//! element take time in the square of the length. Before one more element is added to an array
//! whose length is a power of two, room for twice as many is reserved (within the bound).
//! Nothing is reserved that the memory of scripts could not hold beside what they hold now.
void ReserveAhead(CScriptArray* array, uint64_t length) {
    constexpr uint64_t smallest = 8;
    if (length < smallest || (length & (length - 1)) != 0)
        return;
    asITypeInfo* type = array->GetArrayObjectType();
    const uint64_t most = MaxScriptContainerBytes / ElementBytesOf(type);
    const uint64_t reserved = std::min(length * 2, most);
    const uint64_t buffer = SaturatingProduct(reserved, SlotBytesOf(type));
    if (SaturatingSum(ScriptMemoryInUse(), buffer) <= MaxScriptMemoryBytes)
        array->Reserve(static_cast<asUINT>(reserved));
}

//! Inserts through the add-on, which grows the buffer first and, when the memory of scripts
//! can't take it, goes on to an index past the end; that is said as what it is
template <class Insert>
void Grow(CScriptArray* array, asUINT added, Insert insert) {
    const asUINT before = array->GetSize();
    insert();
    if (added > 0 && array->GetSize() == before)
        RaiseScriptException(OutOfMemory);
}

//! Whether an array can take more elements
bool CanGrow(CScriptArray* array, uint64_t added) {
    return FitsArray(array->GetArrayObjectType(), SaturatingSum(array->GetSize(), added), nullptr,
                     array->GetSize());
}

//! The add-on makes the cells of a grid of numbers without setting them, so that they hold what
//! the memory held before; the cells outside the kept width and height are set to zero. (Objects
//! and handles the add-on makes itself.) A row's cells lie one after the other.
void ZeroNewCells(CScriptGrid* grid, asUINT keptWidth, asUINT keptHeight) {
    const int element = grid->GetElementTypeId();
    if (element & asTYPEID_MASK_OBJECT)
        return;
    const auto cell = static_cast<size_t>(
        grid->GetGridObjectType()->GetEngine()->GetSizeOfPrimitiveType(element));
    const asUINT width = grid->GetWidth();
    for (asUINT y = 0; y < grid->GetHeight(); ++y) {
        const asUINT from = y < keptHeight ? std::min(keptWidth, width) : 0;
        if (from < width)
            std::memset(grid->At(from, y), 0, (width - from) * cell);
    }
}

//! Sorts the numbers in place, stably, in n log n: the add-on sorts by insertion, which takes
//! hours for an array at the size bound. NaN goes after every other value either way, so that
//! the order stays a strict weak one.
template <class T>
void SortNumbers(void* first, asUINT count, bool ascending) {
    T* const begin = static_cast<T*>(first);
    if constexpr (std::is_floating_point_v<T>) {
        std::stable_sort(begin, begin + count, [ascending](T a, T b) {
            if (std::isnan(a) || std::isnan(b))
                return !std::isnan(a) && std::isnan(b);
            return ascending ? a < b : b < a;
        });
    } else {
        std::stable_sort(begin, begin + count,
                         [ascending](T a, T b) { return ascending ? a < b : b < a; });
    }
}

//! Sorts an array of numbers, bools or enums in place; false for other element types
bool SortPrimitives(CScriptArray* array, asUINT start, asUINT count, bool ascending) {
    const int element = array->GetElementTypeId();
    if (element & asTYPEID_MASK_OBJECT)
        return false;
    void* first = array->At(start);
    switch (element) {
    case asTYPEID_BOOL:
        SortNumbers<bool>(first, count, ascending);
        return true;
    case asTYPEID_INT8:
        SortNumbers<int8_t>(first, count, ascending);
        return true;
    case asTYPEID_INT16:
        SortNumbers<int16_t>(first, count, ascending);
        return true;
    case asTYPEID_INT64:
        SortNumbers<int64_t>(first, count, ascending);
        return true;
    case asTYPEID_UINT8:
        SortNumbers<uint8_t>(first, count, ascending);
        return true;
    case asTYPEID_UINT16:
        SortNumbers<uint16_t>(first, count, ascending);
        return true;
    case asTYPEID_UINT32:
        SortNumbers<uint32_t>(first, count, ascending);
        return true;
    case asTYPEID_UINT64:
        SortNumbers<uint64_t>(first, count, ascending);
        return true;
    case asTYPEID_FLOAT:
        SortNumbers<float>(first, count, ascending);
        return true;
    case asTYPEID_DOUBLE:
        SortNumbers<double>(first, count, ascending);
        return true;
    default:
        // int and the enums, which are ints
        SortNumbers<int32_t>(first, count, ascending);
        return true;
    }
}

//! Thrown out of a sort when a comparison call did not finish
struct ComparisonFailed {};

//! The script calls that order the elements of an array: made on the running context, nested,
//! or where it can take no more, on one of the engine's. The first call that does not finish
//! ends the sort (ComparisonFailed), and its end is handed on to the running call: a script
//! exception raised again with its text, an abort (a call past its time) made again.
class ScriptComparisons {
public:
    explicit ScriptComparisons(asIScriptEngine* engine) : Engine(engine) {
        Context = asGetActiveContext();
        if (Context && Context->GetEngine() == engine && Context->PushState() >= 0)
            Nested = true;
        else
            Context = engine->RequestContext();
    }

    ~ScriptComparisons() {
        if (Nested)
            Context->PopState();
        else if (Context)
            Engine->ReturnContext(Context);
        asIScriptContext* running = asGetActiveContext();
        if (!running || Result == asEXECUTION_FINISHED)
            return;
        if (Result == asEXECUTION_ABORTED)
            running->Abort();
        else
            running->SetException(Failure.c_str());
    }

    ScriptComparisons(const ScriptComparisons&) = delete;
    ScriptComparisons& operator=(const ScriptComparisons&) = delete;

    //! The element type's opCmp on a and b
    int Compare(asIScriptFunction* cmp, void* a, void* b) {
        Prepare(cmp);
        Context->SetObject(a);
        Context->SetArgObject(0, b);
        Execute();
        return static_cast<int>(Context->GetReturnDWord());
    }

    //! A script's less function on the elements at a and b
    bool Less(asIScriptFunction* less, void* a, void* b) {
        Prepare(less);
        Context->SetArgAddress(0, a);
        Context->SetArgAddress(1, b);
        Execute();
        return Context->GetReturnByte() != 0;
    }

private:
    void Prepare(asIScriptFunction* function) {
        if (!Context || Context->Prepare(function) < 0) {
            Fail(asEXECUTION_ERROR, "Can't call the comparison of the sort");
            throw ComparisonFailed();
        }
    }

    void Execute() {
        const int result = Context->Execute();
        if (result == asEXECUTION_FINISHED)
            return;
        const char* text = result == asEXECUTION_EXCEPTION ? Context->GetExceptionString() : "";
        Fail(result, text && *text ? text : "The comparison of the sort did not finish");
        throw ComparisonFailed();
    }

    void Fail(int result, std::string text) {
        Result = result;
        Failure = std::move(text);
    }

    asIScriptEngine* Engine;
    asIScriptContext* Context = nullptr;
    bool Nested = false;
    int Result = asEXECUTION_FINISHED;
    std::string Failure;
};

//! The one opCmp of the element type that the array add-on would call: a method of one
//! parameter, the element type by reference or by handle, returning int. Null where there is
//! none or more than one (the add-on says which).
asIScriptFunction* OpCmpOf(CScriptArray* array) {
    asITypeInfo* type = array->GetArrayObjectType()->GetSubType();
    if (!type)
        return nullptr;
    constexpr int handleBits = asTYPEID_OBJHANDLE | asTYPEID_HANDLETOCONST;
    const int element = array->GetElementTypeId() & ~handleBits;
    asIScriptFunction* found = nullptr;
    for (asUINT i = 0; i < type->GetMethodCount(); ++i) {
        asIScriptFunction* method = type->GetMethodByIndex(i);
        asDWORD flags = 0;
        if (method->GetParamCount() != 1 || std::strcmp(method->GetName(), "opCmp") != 0 ||
            method->GetReturnTypeId(&flags) != asTYPEID_INT32 || flags != asTM_NONE)
            continue;
        int parameter = 0;
        method->GetParam(0, &parameter, &flags);
        const bool byReference = (flags & asTM_INREF) && !(parameter & asTYPEID_OBJHANDLE);
        const bool byHandle = !(flags & asTM_INOUTREF) && (parameter & asTYPEID_OBJHANDLE);
        if ((parameter & ~handleBits) != element || !(byReference || byHandle))
            continue;
        if (found)
            return nullptr;
        found = method;
    }
    return found;
}

//! Sorts the elements of an array stably in n log n by script calls of less(a, b), where a
//! and b are the addresses of two elements as the array holds them (an object's pointer, a
//! handle, a number). The slots are copied out, sorted as a list of their addresses, and written
//! back only when every call finished and the array still holds them, so a failed sort leaves the
//! array as it was. A comparison may change the array, freeing what it removes: objects with a
//! count of references are held for the sort, and values without one (strings, the engine's
//! value types) are compared as copies of their own where the comparison is script code, so
//! that no comparison reads a freed element.
template <class Less>
void SortElements(CScriptArray* array, asUINT start, asUINT count,
                  const asIScriptFunction* comparison, Less less) {
    asITypeInfo* arrayType = array->GetArrayObjectType();
    asIScriptEngine* engine = arrayType->GetEngine();
    const bool objects = (array->GetElementTypeId() & asTYPEID_MASK_OBJECT) != 0;
    const size_t size = SlotBytesOf(arrayType);
    const auto* first = static_cast<const unsigned char*>(array->GetBuffer()) + start * size;
    const std::vector<unsigned char> held(first, first + count * size);

    asITypeInfo* type = arrayType->GetSubType();
    const bool counted =
        objects && (type->GetFlags() & asOBJ_REF) && !(type->GetFlags() & asOBJ_NOCOUNT);
    const bool copied =
        objects && (type->GetFlags() & asOBJ_VALUE) && comparison->GetFuncType() != asFUNC_SYSTEM;
    const auto eachObject = [size](const std::vector<unsigned char>& slots, auto act) {
        for (size_t at = 0; at < slots.size(); at += size) {
            void* object = nullptr;
            std::memcpy(&object, slots.data() + at, sizeof(object));
            if (object)
                act(object);
        }
    };
    if (counted)
        eachObject(held, [&](void* object) { engine->AddRefScriptObject(object, type); });
    // The slots that the comparisons see: the array's own, or those of the copies
    std::vector<unsigned char> compared = held;
    bool copiedAll = true;
    for (size_t at = 0; copied && at < compared.size(); at += size) {
        void* object = nullptr;
        std::memcpy(&object, compared.data() + at, sizeof(object));
        void* copy = object && copiedAll ? engine->CreateScriptObjectCopy(object, type) : nullptr;
        copiedAll = copiedAll && (copy || !object);
        std::memcpy(compared.data() + at, &copy, sizeof(copy));
    }
    if (!copiedAll)
        RaiseScriptException("The elements could not be copied to be sorted");

    std::vector<const unsigned char*> order(count);
    for (asUINT i = 0; i < count; ++i)
        order[i] = compared.data() + i * size;
    bool sorted = false;
    if (copiedAll) {
        ScriptComparisons comparisons(engine);
        try {
            std::stable_sort(order.begin(), order.end(),
                             [&](const unsigned char* a, const unsigned char* b) {
                                 return less(comparisons, a, b);
                             });
            sorted = true;
        } catch (const ComparisonFailed&) {
        }
    }

    if (sorted) {
        auto* now = static_cast<unsigned char*>(array->GetBuffer()) + start * size;
        if (array->GetSize() < start + static_cast<uint64_t>(count) ||
            std::memcmp(now, held.data(), held.size()) != 0) {
            RaiseScriptException("The array was changed while it was sorted");
        } else {
            for (const unsigned char* element : order) {
                std::memcpy(now, held.data() + (element - compared.data()), size);
                now += size;
            }
        }
    }
    if (counted)
        eachObject(held, [&](void* object) { engine->ReleaseScriptObject(object, type); });
    if (copied)
        eachObject(compared, [&](void* copy) { engine->ReleaseScriptObject(copy, type); });
}

//! The object behind an element of an array of objects or handles
void* ObjectAt(const unsigned char* element) {
    void* object = nullptr;
    std::memcpy(&object, element, sizeof(object));
    return object;
}

//! Sorts an array of objects or handles by the element type's opCmp; false where the type has
//! no single one. A null handle goes before every object, ascending.
bool SortByOpCmp(CScriptArray* array, asUINT start, asUINT count, bool ascending) {
    asIScriptFunction* cmp = OpCmpOf(array);
    if (!cmp)
        return false;
    const bool handles = (array->GetElementTypeId() & asTYPEID_OBJHANDLE) != 0;
    SortElements(
        array, start, count, cmp,
        [=](ScriptComparisons& comparisons, const unsigned char* left, const unsigned char* right) {
            void* a = ObjectAt(ascending ? left : right);
            void* b = ObjectAt(ascending ? right : left);
            if (handles && (!a || !b))
                return !a && b;
            return comparisons.Compare(cmp, a, b) < 0;
        });
    return true;
}

void Sort(CScriptArray* array, asUINT start, asUINT count, bool ascending) {
    const asUINT length = array->GetSize();
    if (count >= 2 && (start >= length || count > length - start)) {
        RaiseScriptException(OutOfBounds);
        return;
    }
    if (count < 2)
        return;
    // Without a single opCmp, the add-on says what is missing
    if (!SortPrimitives(array, start, count, ascending) &&
        !SortByOpCmp(array, start, count, ascending))
        array->Sort(start, count, ascending);
}

} // namespace

CScriptArray* ArrayOfLength(asITypeInfo* type, asUINT length) {
    if (!FitsArray(type, length))
        return nullptr;
    return UnlessExceptionRaised(CScriptArray::Create(type, length));
}

CScriptArray* ArrayOfValue(asITypeInfo* type, asUINT length, void* value) {
    if (!FitsArray(type, length, value))
        return nullptr;
    return UnlessExceptionRaised(CScriptArray::Create(type, length, value));
}

CScriptArray* ArrayFromList(asITypeInfo* type, void* list) {
    // The list's buffer starts with its count of values
    if (!FitsArray(type, *static_cast<const asUINT*>(list)))
        return nullptr;
    return UnlessExceptionRaised(CScriptArray::Create(type, list));
}

void ArrayResize(CScriptArray* array, asUINT length) {
    if (FitsArray(array->GetArrayObjectType(), length, nullptr, array->GetSize()))
        array->Resize(length);
}

void ArrayReserve(CScriptArray* array, asUINT length) {
    if (FitsArray(array->GetArrayObjectType(), length, nullptr, array->GetSize()))
        array->Reserve(length);
}

void ArrayInsertAt(CScriptArray* array, asUINT index, void* value) {
    if (index > array->GetSize()) {
        RaiseScriptException(OutOfBounds);
        return;
    }
    if (!CanGrow(array, 1))
        return;
    ReserveAhead(array, array->GetSize());
    Grow(array, 1, [&] { array->InsertAt(index, value); });
}

void ArrayInsertArrayAt(CScriptArray* array, asUINT index, const CScriptArray& other) {
    if (index > array->GetSize()) {
        RaiseScriptException(OutOfBounds);
        return;
    }
    asITypeInfo* type = array->GetArrayObjectType();
    // The elements are copies of the other array's, whatever those hold
    const uint64_t copied = ScriptObjectBytes(type->GetEngine(), other.GetArrayTypeId(), &other);
    if (!CanGrow(array, other.GetSize()) || !FitsScriptContainer(copied, "array"))
        return;
    Grow(array, other.GetSize(), [&] { array->InsertAt(index, other); });
}

void ArrayInsertLast(CScriptArray* array, void* value) {
    if (!CanGrow(array, 1))
        return;
    ReserveAhead(array, array->GetSize());
    Grow(array, 1, [&] { array->InsertLast(value); });
}

void ArrayRemoveRange(CScriptArray* array, asUINT start, asUINT count) {
    if (count == 0)
        return;
    const asUINT length = array->GetSize();
    if (start > length) {
        RaiseScriptException(OutOfBounds);
        return;
    }
    array->RemoveRange(start, std::min(count, length - start));
}

void ArraySortAsc(CScriptArray* array, asUINT start, asUINT count) {
    Sort(array, start, count, true);
}

void ArraySortDesc(CScriptArray* array, asUINT start, asUINT count) {
    Sort(array, start, count, false);
}

void ArraySortAllAsc(CScriptArray* array) {
    Sort(array, 0, array->GetSize(), true);
}

void ArraySortAllDesc(CScriptArray* array) {
    Sort(array, 0, array->GetSize(), false);
}

void ArraySortBy(CScriptArray* array, asIScriptFunction* less, asUINT start, asUINT count) {
    if (!less) {
        RaiseScriptException("Null pointer access");
        return;
    }
    // A count past the end sorts up to the end
    const asUINT length = array->GetSize();
    if (start >= length)
        return;
    count = std::min(count, length - start);
    if (count < 2)
        return;
    // An object is handed over as itself, a handle or a number as its address
    const int element = array->GetElementTypeId();
    const bool byAddress = !(element & asTYPEID_MASK_OBJECT) || (element & asTYPEID_OBJHANDLE);
    SortElements(
        array, start, count, less,
        [=](ScriptComparisons& comparisons, const unsigned char* a, const unsigned char* b) {
            auto* left = const_cast<unsigned char*>(a);
            auto* right = const_cast<unsigned char*>(b);
            return byAddress ? comparisons.Less(less, left, right)
                             : comparisons.Less(less, ObjectAt(a), ObjectAt(b));
        });
}

CScriptGrid* GridOfSize(asITypeInfo* type, asUINT width, asUINT height) {
    if (!FitsGrid(type, width, height))
        return nullptr;
    CScriptGrid* grid = UnlessExceptionRaised(CScriptGrid::Create(type, width, height));
    if (grid)
        ZeroNewCells(grid, 0, 0);
    return grid;
}

CScriptGrid* GridOfValue(asITypeInfo* type, asUINT width, asUINT height, void* value) {
    if (!FitsGrid(type, width, height, value))
        return nullptr;
    return UnlessExceptionRaised(CScriptGrid::Create(type, width, height, value));
}

CScriptGrid* GridFromList(asITypeInfo* type, void* list) {
    // The list's buffer holds its count of rows, then each row's count of values and the values
    const auto* counts = static_cast<const asUINT*>(list);
    const asUINT height = counts[0];
    const asUINT width = height ? counts[1] : 0;
    if (!FitsGrid(type, width, height))
        return nullptr;
    return UnlessExceptionRaised(CScriptGrid::Create(type, list));
}

void GridResize(CScriptGrid* grid, asUINT width, asUINT height) {
    if (!FitsGrid(grid->GetGridObjectType(), width, height))
        return;
    const asUINT keptWidth = grid->GetWidth();
    const asUINT keptHeight = grid->GetHeight();
    grid->Resize(width, height);
    // A failed resize keeps the grid as it was
    if (grid->GetWidth() == width && grid->GetHeight() == height)
        ZeroNewCells(grid, keptWidth, keptHeight);
}

} // namespace Korvanesh::CheckedNatives
