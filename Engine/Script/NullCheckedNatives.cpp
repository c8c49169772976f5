/*
 * Looks through a generic call's arguments for a null object before KeptNative's RunGeneric passes
 * the call to the add-on's native.
 */
#include "Script/NullCheckedNatives.h"

using namespace AngelScript;

namespace Korvanesh::NullCheckDetail {

bool GenericObjectMissing(asIScriptGeneric* generic) {
    for (int i = 0; i < generic->GetArgCount(); ++i) {
        const auto index = static_cast<asUINT>(i);
        asDWORD flags = 0;
        const int typeId = generic->GetArgTypeId(index, &flags);
        const bool reference = (flags & (asTM_INREF | asTM_INOUTREF)) != 0;
        // A handle passed by value may be null, so it is not counted as an object.
        const bool object = (typeId & asTYPEID_MASK_OBJECT) && !(typeId & asTYPEID_OBJHANDLE);
        if ((reference || object) && !generic->GetArgAddress(index))
            return true;
    }
    return false;
}

} // namespace Korvanesh::NullCheckDetail
