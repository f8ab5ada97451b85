// Run by the client in the application frame once it has published its bridge object "mv" there: helpers
// for the authority's application pages. Plain ES5, and safe to run more than once in the same page.
(function () {
    if (typeof mv === "undefined" || mv === null) return;

    var zelk = window.zelk || {};
    // Opens an address in the user's browser (inWindow false) or the browser of the authority's choice.
    zelk.openUrl = function (url, inWindow) { mv.OpenURL(inWindow ? 1 : 0, String(url)); };
    zelk.viewCert = function (kind) { mv.CallCertInformation(kind); };
    zelk.exportCert = function (kind) { mv.CallCertExport(kind); };
    zelk.reloadCerts = function () { mv.CallCertReload(); };
    zelk.openApplication = function () { mv.CallDZFB(); };
    zelk.log = function (text) { mv.NLog(String(text)); };
    window.zelk = zelk;

    // The page's frame opens no windows of its own: a link meant for a new window opens in the browser.
    if (!zelk.linksBound) {
        zelk.linksBound = true;
        document.addEventListener("click", function (event) {
            var node = event.target;
            while (node && node.tagName !== "A") node = node.parentNode;
            if (!node || !node.href) return;
            var target = node.getAttribute("target");
            if (target !== "_blank" && target !== "_new") return;
            if (!/^https?:\/\//i.test(node.href)) return;
            event.preventDefault();
            zelk.openUrl(node.href, false);
        }, true);
    }
})();
