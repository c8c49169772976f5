/*
 * Joins the game's components and microbe-stage systems to the engine's standard world. The system
 * overrides call StandardWorld's part first; in replication it is the other way round, with game
 * records written and read ahead of the engine's. HandleAddedAndDeleted keeps the node caches in
 * step with the component pools, and the tick systems work from those caches, the pools and the
 * world itself.
 */
#include "generated/cell_stage_world.h"

#include "Common/Logger.h"

namespace zovira {

using namespace Korvanesh;

CellStageWorld::CellStageWorld(const std::shared_ptr<PhysicsMaterialManager>& physicsMaterials,
                               int worldId)
    : CellStageWorld(WORLD_TYPE, physicsMaterials, worldId) {}

// Lets an extending class pass its own type number, where the other constructor fixes WORLD_TYPE.
CellStageWorld::CellStageWorld(int worldType,
                               const std::shared_ptr<PhysicsMaterialManager>& physicsMaterials,
                               int worldId)
    : StandardWorld(worldType, physicsMaterials, worldId) {}

KORVANESH_WORLD_DEFINE_COMPONENT_OPERATIONS(ZOVIRA_CELL_STAGE_WORLD_COMPONENTS, CellStageWorld)

ZOVIRA_WORLD_DEFINE_POOL_OPERATIONS(ZOVIRA_CELL_STAGE_WORLD_COMPONENTS, CellStageWorld)

// ------------------------------------ //
// Systems

void CellStageWorld::HandleAddedAndDeleted() {
    StandardWorld::HandleAddedAndDeleted();
    UpdateNodeCaches(MembraneNodes, _FluidSystem.GetNodes(), _SpawnNodes,
                     _AgentCloudSystem.GetNodes(), AbsorberNodes, HoverCells, ProcessNodes,
                     VenterNodes);
}

void CellStageWorld::_ResetSystems() {
    StandardWorld::_ResetSystems();
    // These are the same eight caches that HandleAddedAndDeleted updates. A cache added there must
    // be emptied here too, or its nodes would outlast the reset.
    MembraneNodes.Clear();
    _FluidSystem.GetNodes().Clear();
    _SpawnNodes.Clear();
    _AgentCloudSystem.GetNodes().Clear();
    AbsorberNodes.Clear();
    HoverCells.Clear();
    ProcessNodes.Clear();
    VenterNodes.Clear();
}

void CellStageWorld::_DoSystemsInit() {
    StandardWorld::_DoSystemsInit();
    _CompoundCloudSystem.Init(*this);
}

void CellStageWorld::_DoSystemsRelease() {
    StandardWorld::_DoSystemsRelease();
    _SpawnSystem.Clear();
    _CompoundCloudSystem.Release(*this);
}

void CellStageWorld::_RunTickSystems() {
    StandardWorld::_RunTickSystems();
    // The order decides which results a step sees within the same tick. Venting follows
    // ProcessSystemData and finds the compound bags as processing left them; the compound clouds
    // run after absorbing and venting, and the hover info after the clouds.
    _PlayerMicrobeControlSystem.Run(*this);
    _AgentCloudSystem.Run(*this);
    CompoundAbsorberSystemData.Run<CompoundCloudSystem>(AbsorberNodes,
                                                        ComponentCompoundCloudComponent);
    ProcessSystemData.Run(*this, ProcessNodes);
    CompoundVenterSystemData.Run(*this, VenterNodes, _CompoundCloudSystem);
    _TimedLifeSystem.Run(*this, ComponentTimedLifeComponent);
    _FluidSystem.Run(*this);
    _SpawnSystem.Run(*this, _SpawnNodes);
    _CompoundCloudSystem.Run(*this);
    MembraneSystemData.Run(MembraneNodes, CameraLayer);
    _PlayerHoverInfoSystem.Run(*this, HoverCells, _CompoundCloudSystem);
    _MicrobeCameraSystem.Run(*this);
}

// ------------------------------------ //
// Replication records

uint32_t CellStageWorld::CaptureEntityStaticState(ObjectID id, sf::Packet& packet) const {
    uint32_t count = 0;
    // Game records must come first: the reader hands everything left to StandardWorld at the first
    // type it has no case for, and does not come back to game types.
    ZOVIRA_WORLD_WRITE_CREATION_RECORDS(ZOVIRA_CELL_STAGE_WORLD_COMPONENTS, CellStageWorld)
    return count + StandardWorld::CaptureEntityStaticState(id, packet);
}

void CellStageWorld::_CreateComponentsFromCreationMessage(ObjectID id, sf::Packet& data,
                                                          int entriesLeft, int decodedType) {
    // The first type may arrive already read; -1 makes each later pass read its own. With two game
    // records and one engine record, the third pass gives StandardWorld entriesLeft 1 and the type
    // just read, because the count drops only after a record is finished.
    for (; entriesLeft > 0; --entriesLeft, decodedType = -1) {
        if (!WorldComponents::ReadComponentType(data, decodedType)) {
            Logger::Log().Error("GameWorld: entity decode: packet data ended too soon");
            return;
        }

        // A type number without a case keeps this value, which sends the record on to the engine.
        RecordRead read = RecordRead::NotRecorded;
        switch (decodedType) {
            ZOVIRA_WORLD_READ_CREATION_RECORD_CASES(ZOVIRA_CELL_STAGE_WORLD_COMPONENTS,
                                                    CellStageWorld)
        default:
            break;
        }

        switch (read) {
        case RecordRead::Created:
            break;
        // Components created from earlier records stay; only the rest of the message is dropped.
        case RecordRead::EndedTooSoon:
            Logger::Log().Error(
                "GameWorld: entity decode: packet data ended too soon (no component parameters)");
            return;
        case RecordRead::NotRecorded:
            // The engine's records follow the game's
            StandardWorld::_CreateComponentsFromCreationMessage(id, data, entriesLeft, decodedType);
            return;
        }
    }
}

void CellStageWorld::_CreateStatesFromUpdateMessage(ObjectID id, int32_t tickNumber,
                                                    sf::Packet& data, int32_t referenceTick,
                                                    int decodedType) {
    // StandardWorld is given the type already decoded. If it cannot be read, the update is dropped
    // without a log entry.
    if (WorldComponents::ReadComponentType(data, decodedType)) {
        StandardWorld::_CreateStatesFromUpdateMessage(id, tickNumber, data, referenceTick,
                                                      decodedType);
    }
}

void CellStageWorld::_ApplyLocalControlUpdateMessage(ObjectID id, int32_t tickNumber,
                                                     sf::Packet& data, int32_t referenceTick,
                                                     int decodedType) {
    if (WorldComponents::ReadComponentType(data, decodedType)) {
        StandardWorld::_ApplyLocalControlUpdateMessage(id, tickNumber, data, referenceTick,
                                                       decodedType);
    }
}

} // namespace zovira
