// The script system "MicrobeSystem": every tick it keeps the cells' bodies as large as their
// membranes, moves and turns the cells, charges them ATP for living, moving and engulfing,
// starves those without ATP, holds and hurts the cells being engulfed, and replaces a dead player
// cell

// What the system keeps of one cell
class MicrobeNode {
    MicrobeNode(ObjectID entity, MicrobeComponent@ cell, Position@ cellPosition,
        CompoundBagComponent@ cellBag, MembraneComponent@ cellMembrane)
    {
        id = entity;
        @microbe = cell;
        @position = cellPosition;
        @bag = cellBag;
        @membrane = cellMembrane;
    }

    ObjectID id;
    MicrobeComponent@ microbe;
    Position@ position;
    CompoundBagComponent@ bag;
    MembraneComponent@ membrane;
}

class MicrobeSystem : ScriptSystem {
    void Init(GameWorld@ gameWorld)
    {
        @world = cast<CellStageWorld>(gameWorld);
        uses.insertLast(ScriptSystemUses(MICROBE_COMPONENT));
        uses.insertLast(ScriptSystemUses(Position::TYPE));
        uses.insertLast(ScriptSystemUses(CompoundBagComponent::TYPE));
        uses.insertLast(ScriptSystemUses(MembraneComponent::TYPE));
    }

    void Release()
    {
        nodes.resize(0);
        @world = null;
    }

    void Run()
    {
        for (uint i = 0; i < nodes.length(); ++i)
            updateMicrobe(nodes[i]);
        // Once every cell has moved, so that a held cell goes with the one that holds it
        for (uint i = 0; i < nodes.length(); ++i)
            holdEngulfed(nodes[i]);

        if (playerRespawnNeeded) {
            playerRespawnNeeded = false;
            spawnPlayerMicrobe(world);
        }
    }

    void CreateAndDestroyNodes()
    {
        ScriptSystemNodeHelper(world, @nodes, uses);
    }

    void Clear()
    {
        nodes.resize(0);
        playerRespawnNeeded = false;
    }

    // The player's cell died: a new one is made on the next tick
    void playerDied()
    {
        playerRespawnNeeded = true;
    }

    private void updateMicrobe(MicrobeNode@ node)
    {
        MicrobeComponent@ microbe = node.microbe;
        if (microbe.dead)
            return;

        fitBody(node);

        double upkeep = UPKEEP_ATP_COST * microbe.size * TICK_SECONDS;
        if (node.bag.takeCompound(atpId, upkeep) < upkeep) {
            damageMicrobe(world, node.id, STARVING_DAMAGE_PER_SECOND * TICK_SECONDS);
            if (microbe.dead)
                return;
        }

        if (microbe.engulfMode) {
            double cost = ENGULF_ATP_COST * microbe.size * TICK_SECONDS;
            if (node.bag.takeCompound(atpId, cost) < cost)
                setEngulfMode(world, node.id, false, "out of ATP");
        }

        move(node);
        turn(node);
    }

    // The body reaches as far as the membrane drawn around the organelles, so that cells touch
    // where their membranes do. The membrane's outline is built in the tick after the cell is
    // made, and again after it is cleared (when organelles change); until then the body keeps
    // its size.
    private void fitBody(MicrobeNode@ node)
    {
        float radius = node.membrane.calculateEncompassingCircleRadius();
        if (radius <= 0 || radius == node.microbe.radius)
            return;
        node.microbe.radius = radius;

        Physics@ physics = world.GetComponent_Physics(node.id);
        PhysicalWorld@ physicalWorld = world.GetPhysicalWorld();
        if (physics !is null && physics.Body !is null && physicalWorld !is null)
            physics.ChangeShape(physicalWorld, physicalWorld.CreateSphere(radius));
    }

    // A cell that another engulfs is held while their membranes overlap: it is hurt until it
    // dies and pulled towards the middle of the cell that holds it, going along with it. It is
    // let go once the other can no longer engulf it (out of engulf mode, or dead) or they are
    // apart; the physics asks beingEngulfed about the two again when they next meet.
    private void holdEngulfed(MicrobeNode@ node)
    {
        MicrobeComponent@ prey = node.microbe;
        if (prey.engulfedBy == NULL_OBJECT || prey.dead)
            return;

        MicrobeComponent@ engulfer = getMicrobe(world, prey.engulfedBy);
        Position@ engulferPosition = world.GetComponent_Position(prey.engulfedBy);
        if (engulfer is null || engulferPosition is null || !canEngulf(engulfer, prey)) {
            prey.engulfedBy = NULL_OBJECT;
            return;
        }

        Float3 offset = engulferPosition._Position - node.position._Position;
        offset.Y = 0;
        float reach = engulfer.radius + prey.radius;
        if (offset.LengthSquared() >= reach * reach) {
            prey.engulfedBy = NULL_OBJECT;
            return;
        }

        damageMicrobe(world, node.id, ENGULF_DAMAGE_PER_SECOND * TICK_SECONDS);
        if (prey.dead)
            return;

        Physics@ physics = world.GetComponent_Physics(node.id);
        Physics@ holder = world.GetComponent_Physics(prey.engulfedBy);
        if (physics !is null && physics.Body !is null && holder !is null &&
            holder.Body !is null) {
            physics.Body.SetVelocity(holder.Body.GetVelocity() + offset * ENGULF_PULL_PER_SECOND);
            return;
        }

        node.position._Position += offset * (ENGULF_PULL_PER_SECOND * TICK_SECONDS);
        node.position.Marked = true;
    }

    // Swims along the movement direction, slower when the ATP for it runs short
    private void move(MicrobeNode@ node)
    {
        Float3 direction = node.microbe.movementDirection;
        if (direction.LengthSquared() == 0) {
            slowDown(node);
            return;
        }

        double cost = MOVEMENT_ATP_COST * node.microbe.size * TICK_SECONDS;
        float speed = node.bag.takeCompound(atpId, cost) < cost ? CELL_SPEED_WITHOUT_ATP :
            CELL_SPEED;

        Physics@ physics = world.GetComponent_Physics(node.id);
        if (physics !is null && physics.Body !is null) {
            // The body keeps its speed; the push makes up what the water took since last tick
            Float3 wanted = direction * speed;
            physics.Body.GiveImpulse(wanted - physics.Body.GetVelocity());
            return;
        }

        node.position._Position += direction * (speed * TICK_SECONDS);
        node.position.Marked = true;
    }

    // The water slows a cell that does not swim until it stops
    private void slowDown(MicrobeNode@ node)
    {
        Physics@ physics = world.GetComponent_Physics(node.id);
        if (physics is null || physics.Body is null)
            return;

        Float3 velocity = physics.Body.GetVelocity();
        float speedSquared = velocity.LengthSquared();
        if (speedSquared == 0)
            return;

        if (speedSquared < CELL_STOP_SPEED * CELL_STOP_SPEED) {
            physics.Body.SetVelocity(Float3(0, 0, 0));
        } else {
            physics.Body.SetVelocity(velocity * (1 - CELL_SPEED_LOST_PER_TICK));
        }
    }

    // Faces the point the cell looks at
    private void turn(MicrobeNode@ node)
    {
        Float3 target = node.microbe.facingTargetPoint;
        target.Y = node.position._Position.Y;
        if ((target - node.position._Position).LengthSquared() < 0.01f)
            return;

        Float4 orientation = Float4::QuaternionLookAt(node.position._Position, target);
        Physics@ physics = world.GetComponent_Physics(node.id);
        if (physics !is null && physics.Body !is null) {
            physics.Body.SetOnlyOrientation(orientation);
            return;
        }

        node.position._Orientation = orientation;
        node.position.Marked = true;
    }

    CellStageWorld@ world;
    array<MicrobeNode@> nodes;
    array<ScriptSystemUses> uses;
    bool playerRespawnNeeded = false;
}

// The world's MicrobeSystem
MicrobeSystem@ microbeSystem(CellStageWorld@ world)
{
    return cast<MicrobeSystem>(world.GetScriptSystem(MICROBE_SYSTEM));
}
