// GNOME Shell 43 opens its overview once started; the tests want the plain desktop under the
// windows they show.
const Main = imports.ui.main;

let startupHandler = 0;

function init() {}

function enable() {
    if (!Main.layoutManager._startingUp) {
        Main.overview.hide();
        return;
    }
    startupHandler = Main.layoutManager.connect('startup-complete', () => Main.overview.hide());
}

function disable() {
    if (startupHandler !== 0)
        Main.layoutManager.disconnect(startupHandler);
    startupHandler = 0;
}
