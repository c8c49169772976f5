#include "Script/CheckedAddonNatives.h"
#include "Script/ScriptContainerSizes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

void Sort(CScriptArray* array, asUINT start, asUINT count, bool ascending) {
    const asUINT length = array->GetSize();
    if (count >= 2 && (start >= length || count > length - start)) {
        RaiseScriptException(OutOfBounds);
        return;
    }
    if (count < 2 || !SortPrimitives(array, start, count, ascending))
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
