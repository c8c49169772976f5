// The editor's page: the engine's version and its game ticks
"use strict";

document.addEventListener("DOMContentLoaded", function() {
    Korvanesh.GetVersion(function(version) {
        document.getElementById("engineVersion").textContent = version;
    }, function() {});
    Korvanesh.OnEvent("OnTick", function(type, tick) {
        document.getElementById("tickNumber").textContent = String(tick);
    });
});
