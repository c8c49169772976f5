// The game's GUI page in a real browser: node PageTest.js <repository> <chromium> <screenshot>
//
// A server on loopback serves the repository's Data folder. Before the page's own scripts, the
// page API's real source text runs with its native functions and window.cefQuery replaced by
// stubs that record every call and keep the page's listeners, so that the test can fire the
// engine's generic events at the page and see what the page asks of the engine.
"use strict";

const assert = require("assert");
const fs = require("fs");
const http = require("http");
const path = require("path");
const { chromium } = require("playwright-core");

const [repository, chromiumPath, screenshotPath] = process.argv.slice(2);
const PAGE = "Data/Scripts/gui/zovira_gui.html";

// What the game and the microbe stage tell the page
const GAME_EVENTS = ["MicrobeEditorEntered", "MicrobeEditorExited", "ExitedToMenu",
                     "MicrobeStageEnteredClient", "ConnectStatusMessage", "PlayerMouseHover",
                     "PlayerReadyToEnterEditor", "PressedLeftRotate", "PressedRightRotate"];

const MIME_TYPES = {".html": "text/html", ".js": "application/javascript", ".css": "text/css",
                    ".png": "image/png", ".json": "application/json"};

// Serves files under Data only
function startServer() {
    const data = path.join(repository, "Data");
    const server = http.createServer((request, response) => {
        const relative = decodeURIComponent(new URL(request.url, "http://localhost").pathname);
        const file = path.normalize(path.join(repository, relative));
        if (!file.startsWith(data + path.sep) || !fs.existsSync(file) ||
            !fs.statSync(file).isFile()) {
            response.writeHead(404);
            response.end();
            return;
        }
        response.writeHead(200, {"Content-Type": MIME_TYPES[path.extname(file)] || "text/plain"});
        fs.createReadStream(file).pipe(response);
    });
    return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// The page API's source with its natives as recording stubs
function pageApiScript() {
    const source = fs.readFileSync(path.join(repository, "Engine/GUI/KorvaneshAPI.js"), "utf8");
    const natives = [];
    const stubbed = source.replace(/native function (\w+)\(([^)]*)\);/g, (text, name, params) => {
        natives.push(name);
        return "function " + name + "(" + params + ") { return window.__engine.native(\"" + name +
            "\", Array.prototype.slice.call(arguments)); }";
    });
    assert.deepStrictEqual(natives.sort(), ["CallGenericEvent", "CancelCutscene", "LOnEvent",
                                            "LOnGeneric", "NotifyViewInputStatus",
                                            "NotifyViewScrollableStatus", "Play2DSound",
                                            "Play2DSoundEffect", "PlayCutscene"]);
    const engine = `
        window.__engine = {
            calls: [],
            queries: [],
            generic: {},
            native: function(name, args) {
                this.calls.push({name: name, args: args.map(function(value) {
                    return typeof value === "function" ? "function" : value;
                })});
                if (name === "LOnGeneric")
                    (this.generic[args[0]] = this.generic[args[0]] || []).push(args[1]);
            },
            // A generic event's values as the engine hands them: the named values and keys()
            fire: function(name, values) {
                var object = Object.assign({}, values);
                Object.defineProperty(object, "keys", {value: function() {
                    return Object.keys(values);
                }});
                (this.generic[name] || []).forEach(function(listener) {
                    listener(name, object);
                });
            }
        };
        window.cefQuery = function(query) {
            window.__engine.queries.push(query.request);
            if (query.request === "KorvaneshVersion")
                setTimeout(function() { query.onSuccess("0.8.0.0"); }, 0);
            return window.__engine.queries.length;
        };
        window.cefQueryCancel = function() { return false; };
    `;
    // The browser runs an init script in a scope of its own, where an extension's top-level
    // names are global
    return engine + stubbed + "\nwindow.Korvanesh = Korvanesh;\n";
}

async function main() {
    const server = await startServer();
    const browser = await chromium.launch({executablePath: chromiumPath, headless: true,
                                           args: ["--no-sandbox"]});
    const problems = [];
    try {
        const page = await browser.newPage({viewport: {width: 1024, height: 640}});
        page.on("pageerror", (error) => problems.push("page error: " + error.message));
        page.on("console", (message) => {
            if (message.type() === "error")
                problems.push("console error: " + message.text());
        });
        page.on("requestfailed", (request) => problems.push("failed request: " + request.url()));
        page.on("response", (response) => {
            if (response.status() >= 400)
                problems.push("HTTP " + response.status() + ": " + response.url());
        });
        await page.addInitScript(pageApiScript());

        await page.goto("http://127.0.0.1:" + server.address().port + "/" + PAGE);
        await page.evaluate(() => Korvanesh.SetupInputDetection());

        const calls = () => page.evaluate(() => window.__engine.calls);
        const clearCalls = () => page.evaluate(() => { window.__engine.calls = []; });
        const fire = (name, values) => page.evaluate(([name, values]) =>
            window.__engine.fire(name, values || {}), [name, values]);
        const visible = (selector) => page.isVisible(selector);
        const text = (selector) => page.textContent(selector);

        // The page listens for exactly the engine's names, each once
        const listened = (await calls()).filter((call) => call.name === "LOnGeneric")
            .map((call) => call.args[0]);
        assert.deepStrictEqual(listened.slice().sort(), GAME_EVENTS.slice().sort());
        assert.ok((await calls()).every((call) => call.name === "LOnGeneric"),
                  "only listeners are registered at load");
        await page.waitForFunction(() =>
            document.getElementById("versionText").textContent === "Korvanesh 0.8.0.0");
        assert.ok(await visible("#mainMenu"));

        // Each action sends its one generic event, without values
        const clickSends = async (selector, name) => {
            await clearCalls();
            await page.click(selector);
            const sent = (await calls()).filter((call) => call.name === "CallGenericEvent");
            assert.deepStrictEqual(sent, [{name: "CallGenericEvent", args: [name]}], selector);
        };
        await clickSends("#newGameButton", "MainMenuNewGameClicked");
        assert.ok(await visible("#cellStage"));
        assert.ok(await page.isDisabled("#editorButton"));

        // The stage's events
        await fire("PlayerMouseHover", {mousePos: "[12.3, 0.0, -4.5]",
                                        compound3: "Glucose: 15000.00",
                                        compound5: "Ammonia: 2.50",
                                        hoveredCells: ["Primum thermophilum", "Extinct(X)"]});
        assert.strictEqual(await text("#hoverPosition"), "[12.3, 0.0, -4.5]");
        assert.deepStrictEqual(await page.$$eval("#hoverCompounds li", (items) =>
            items.map((item) => item.textContent)), ["Glucose: 15000.00", "Ammonia: 2.50"]);
        assert.deepStrictEqual(await page.$$eval("#hoverCells li", (items) =>
            items.map((item) => item.textContent)), ["Primum thermophilum", "Extinct(X)"]);
        await fire("ConnectStatusMessage", {show: true, server: "127.0.0.1:2565",
                                            message: "Opening connection"});
        assert.ok(await visible("#connectionStatus"));
        assert.strictEqual(await text("#connectionServer"), "127.0.0.1:2565");
        assert.strictEqual(await text("#connectionMessage"), "Opening connection");
        if (screenshotPath)
            await page.screenshot({path: screenshotPath});

        await fire("PlayerMouseHover", {mousePos: "[0.0, 0.0, 0.0]", noCompounds: true,
                                        hoveredCells: "Primum thermophilum"});
        assert.deepStrictEqual(await page.$$eval("#hoverCompounds li", (items) =>
            items.map((item) => item.textContent)), ["Nothing"]);
        assert.deepStrictEqual(await page.$$eval("#hoverCells li", (items) =>
            items.map((item) => item.textContent)), ["Primum thermophilum"]);
        await fire("ConnectStatusMessage", {show: false});
        assert.ok(!(await visible("#connectionStatus")));

        await fire("PlayerReadyToEnterEditor");
        assert.ok(await page.isEnabled("#editorButton"));
        await clickSends("#editorButton", "EditorButtonClicked");
        await clickSends("#killCellButton", "KillPlayerCellClicked");

        // The editor's
        await fire("MicrobeEditorEntered");
        assert.ok(await visible("#microbeEditor"));
        assert.ok(!(await visible("#cellStage")));
        await fire("PressedRightRotate");
        assert.strictEqual(await text("#editorRotation"), "60");
        await fire("PressedLeftRotate");
        await fire("PressedLeftRotate");
        assert.strictEqual(await text("#editorRotation"), "300");

        // A text field with focus takes the keys: the engine hears of it once
        await clearCalls();
        await page.focus("#speciesNameInput");
        await page.focus("#speciesNameInput");
        assert.deepStrictEqual((await calls()).filter((call) => call.name === "NotifyViewInputStatus"),
                               [{name: "NotifyViewInputStatus", args: [true]}]);

        await clickSends("#finishEditingButton", "FinishEditingClicked");
        await fire("MicrobeEditorExited");
        assert.ok(await visible("#cellStage"));

        await fire("ExitedToMenu");
        assert.ok(await visible("#mainMenu"));
        await fire("MicrobeStageEnteredClient");
        assert.ok(await visible("#cellStage"));
        assert.ok(await page.isDisabled("#editorButton"));

        // Quitting asks the engine
        await fire("ExitedToMenu");
        await page.click("#quitButton");
        assert.deepStrictEqual(await page.evaluate(() => window.__engine.queries),
                               ["KorvaneshVersion", "Quit"]);
    } finally {
        await browser.close();
        server.close();
    }
    assert.deepStrictEqual(problems, []);
    console.log("The GUI page works in " + chromiumPath);
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
