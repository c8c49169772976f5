// The page object Korvanesh, which the browser extension "Korvanesh/API" defines in every page
// before the page's scripts run. The engine calls into it (SetupInputDetection after each load),
// so it is a read-only global, and it and its functions are frozen: a page can neither replace
// nor change what the engine calls. The native functions are JSNativeCoreAPI's, in the page's
// render process.
(function() {
    "use strict";

    native function NotifyViewInputStatus(focused);
    native function NotifyViewScrollableStatus(scrollable);
    native function LOnEvent(eventstypestr, callbackfunction);
    native function LOnGeneric(genericname, callbackfunction);
    native function CallGenericEvent(genericname, values);
    native function Play2DSoundEffect(filename);
    native function Play2DSound(filename, looping, startpaused, oncreated);
    native function PlayCutscene(filename, onended, onerror);
    native function CancelCutscene();

    // What the page last told the engine, which the page may read
    var lastInputStatus = false;
    var lastScrollStatus = false;
    var api = {
        _: {
            get LastInputStatus() {
                return lastInputStatus;
            },
            get LastScrollStatus() {
                return lastScrollStatus;
            }
        }
    };

    // Whether an element scrolls: its overflow lets it, and its content is taller than it
    function canScroll(element) {
        var overflow = window.getComputedStyle(element).getPropertyValue("overflow-y");
        var scrolls = overflow === "scroll" || overflow === "auto" ||
            (element instanceof HTMLHtmlElement && overflow === "visible");
        return scrolls && element.scrollHeight > element.clientHeight;
    }

    // Tells the engine whether a text field has focus, so that it sends keys to the page
    function checkInput() {
        var focused = document.activeElement instanceof HTMLInputElement;
        if (focused !== lastInputStatus) {
            lastInputStatus = focused;
            NotifyViewInputStatus(focused);
        }
    }

    // Tells the engine whether what is under the mouse scrolls, so that it sends the wheel to
    // the page
    function checkScroll(event) {
        var element = document.elementFromPoint(event.clientX, event.clientY) || event.target;
        var scrollable = false;
        for (; element && element instanceof Element; element = element.parentElement) {
            if (canScroll(element)) {
                scrollable = true;
                break;
            }
        }
        if (scrollable !== lastScrollStatus) {
            lastScrollStatus = scrollable;
            NotifyViewScrollableStatus(scrollable);
        }
    }

    api.SetupInputDetection = function() {
        window.addEventListener("focus", checkInput, true);
        window.addEventListener("blur", checkInput, true);
        window.addEventListener("mouseover", checkScroll, false);
        checkInput();
    };

    api.Quit = function() {
        window.cefQuery({
            request: "Quit",
            persistent: false,
            onSuccess: function(response) {},
            onFailure: function(code, message) {}
        });
    };

    api.GetVersion = function(successcallback, failurecallback) {
        window.cefQuery({
            request: "KorvaneshVersion",
            persistent: false,
            onSuccess: successcallback,
            onFailure: failurecallback
        });
    };

    api.OnEvent = function(eventstypestr, callbackfunction) {
        return LOnEvent(eventstypestr, callbackfunction);
    };

    api.OnGeneric = function(genericname, callbackfunction) {
        return LOnGeneric(genericname, callbackfunction);
    };

    api.CallGenericEvent = function(genericname, values) {
        // A left-out values argument is not passed on, so the event carries no values
        if (arguments.length < 2)
            return CallGenericEvent(genericname);
        return CallGenericEvent(genericname, values);
    };

    api.Play2DSoundEffect = function(filename) {
        return Play2DSoundEffect(filename);
    };

    api.Play2DSound = function(filename, looping, startpaused, oncreated) {
        return Play2DSound(filename, looping, startpaused, oncreated);
    };

    api.PlayCutscene = function(filename, onended, onerror) {
        if (arguments.length < 3)
            return PlayCutscene(filename, onended);
        return PlayCutscene(filename, onended, onerror);
    };

    api.CancelCutscene = function() {
        return CancelCutscene();
    };

    Object.keys(api).forEach(function(name) {
        Object.freeze(api[name]);
    });
    Object.defineProperty(window, "Korvanesh", {value: Object.freeze(api), enumerable: true});
})();
