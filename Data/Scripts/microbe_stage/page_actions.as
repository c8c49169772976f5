// What the player asks for on the game's page: each button sends a generic event, which the
// running game carries out

[@Listener="Generic", @Type="MainMenuNewGameClicked"]
int onNewGameClicked(GameModule@ module, GenericEvent@ event)
{
    ZoviraGame@ game = gameFor(event);
    if (game !is null)
        game.startNewGame();
    return 0;
}

[@Listener="Generic", @Type="EditorButtonClicked"]
int onEditorButtonClicked(GameModule@ module, GenericEvent@ event)
{
    ZoviraGame@ game = gameFor(event);
    if (game !is null)
        game.editorButtonClicked();
    return 0;
}

[@Listener="Generic", @Type="FinishEditingClicked"]
int onFinishEditingClicked(GameModule@ module, GenericEvent@ event)
{
    ZoviraGame@ game = gameFor(event);
    if (game !is null)
        game.finishEditingClicked();
    return 0;
}

[@Listener="Generic", @Type="KillPlayerCellClicked"]
int onKillPlayerCellClicked(GameModule@ module, GenericEvent@ event)
{
    ZoviraGame@ game = gameFor(event);
    if (game !is null)
        game.killPlayerCellClicked();
    return 0;
}

[@Listener="Generic", @Type="PageLoaded"]
int onPageLoaded(GameModule@ module, GenericEvent@ event)
{
    ZoviraGame@ game = gameFor(event);
    if (game !is null)
        game.sendScreenToPage();
    return 0;
}

// The running game; null, after a warning, when there is none to carry the action out
ZoviraGame@ gameFor(GenericEvent@ event)
{
    ZoviraGame@ game = GetZoviraGame();
    if (game is null)
        LOG_WARNING("microbe_stage: no game runs to handle " + event.GetType());
    return game;
}
