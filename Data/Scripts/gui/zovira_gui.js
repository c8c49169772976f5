// The game's GUI page: the main menu, the cell stage and the microbe editor. The engine tells the
// page what happens through generic events; the page's buttons tell the game through generic
// events of their own, which the game's module handles.
"use strict";

(function() {
    // Each part of the page that shows at one time
    var SCREENS = ["mainMenu", "cellStage", "microbeEditor"];
    // How far one rotation key turns the editor's part: one side of a hex
    var ROTATION_STEP = 60;

    var editorRotation = 0;

    function byId(id) {
        return document.getElementById(id);
    }

    function showScreen(shown) {
        SCREENS.forEach(function(id) {
            byId(id).classList.toggle("hidden", id !== shown);
        });
    }

    // The values of a generic event as a list: none, one value, or all of them
    function asList(value) {
        if (value === undefined || value === null)
            return [];
        return Array.isArray(value) ? value : [value];
    }

    function fillList(list, items, emptyText) {
        list.textContent = "";
        if (items.length === 0)
            items = [emptyText];
        items.forEach(function(text) {
            var item = document.createElement("li");
            item.textContent = String(text);
            list.appendChild(item);
        });
    }

    // What lies under the cursor in the cell stage
    function onMouseHover(name, values) {
        byId("hoverPosition").textContent = String(values.mousePos);

        var compounds = [];
        if (!values.noCompounds) {
            values.keys().forEach(function(key) {
                if (key.indexOf("compound") === 0)
                    compounds.push(values[key]);
            });
        }
        fillList(byId("hoverCompounds"), compounds, "Nothing");
        fillList(byId("hoverCells"), asList(values.hoveredCells), "None");
    }

    function onConnectStatus(name, values) {
        var status = byId("connectionStatus");
        if (!values.show) {
            status.classList.add("hidden");
            return;
        }
        var server = values.server;
        var message = values.message;
        byId("connectionServer").textContent = server === undefined ? "" : String(server);
        byId("connectionMessage").textContent = message === undefined ? "" : String(message);
        status.classList.remove("hidden");
    }

    function rotateEditorPart(degrees) {
        editorRotation = ((editorRotation + degrees) % 360 + 360) % 360;
        byId("editorRotation").textContent = String(editorRotation);
    }

    function enterStage() {
        byId("editorButton").disabled = true;
        showScreen("cellStage");
    }

    function listen() {
        Korvanesh.OnGeneric("PlayerMouseHover", onMouseHover);
        Korvanesh.OnGeneric("PlayerReadyToEnterEditor", function() {
            byId("editorButton").disabled = false;
        });
        Korvanesh.OnGeneric("MicrobeEditorEntered", function() {
            byId("editorButton").disabled = true;
            showScreen("microbeEditor");
        });
        Korvanesh.OnGeneric("MicrobeEditorExited", function() {
            showScreen("cellStage");
        });
        Korvanesh.OnGeneric("PressedLeftRotate", function() {
            rotateEditorPart(-ROTATION_STEP);
        });
        Korvanesh.OnGeneric("PressedRightRotate", function() {
            rotateEditorPart(ROTATION_STEP);
        });
        Korvanesh.OnGeneric("ExitedToMenu", function() {
            showScreen("mainMenu");
        });
        Korvanesh.OnGeneric("MicrobeStageEnteredClient", enterStage);
        Korvanesh.OnGeneric("ConnectStatusMessage", onConnectStatus);
    }

    function connectButtons() {
        byId("newGameButton").addEventListener("click", function() {
            Korvanesh.CallGenericEvent("MainMenuNewGameClicked");
            enterStage();
        });
        byId("quitButton").addEventListener("click", function() {
            Korvanesh.Quit();
        });
        byId("editorButton").addEventListener("click", function() {
            Korvanesh.CallGenericEvent("EditorButtonClicked");
        });
        byId("killCellButton").addEventListener("click", function() {
            Korvanesh.CallGenericEvent("KillPlayerCellClicked");
        });
        byId("finishEditingButton").addEventListener("click", function() {
            Korvanesh.CallGenericEvent("FinishEditingClicked");
        });
    }

    document.addEventListener("DOMContentLoaded", function() {
        connectButtons();
        listen();
        // A page loaded while a game runs learns where the game is
        Korvanesh.CallGenericEvent("PageLoaded");
        Korvanesh.GetVersion(function(version) {
            byId("versionText").textContent = "Korvanesh " + version;
        }, function() {});
    });
})();
