// Quovara's entry point: starts the units in their fixed order, creates the
// main window (which opens the collection named by the first argument) and
// runs the event loop until the window is closed.
#include "model/collection.h"
#include "model/numberformat.h"
#include "model/safefile.h"
#include "shell/gui.h"
#include "tabs/interpolation1d.h"
#include "tabs/interpolation2d.h"
#include "xml/xmlUtil.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    // 1. Start-up of the units, in this order.
    try {
        XML::SelfCheck(); // "HTMLToUTF8 give wrong result!" ends the program here
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    // The tab-type registry starts empty (guitabbase).
    //
    // ---- Units of the upper layers start here, in this order: ----
    //   the copy of the program-wide number format (model);
    TakeNumberFormat();
    //   the graph unit's default label precision of 15 digits (plotting);
    //   the registration of "1D interpolation" (tabs);
    RegisterInterpolation1Dim();
    //   the empty renderer pool (plotting);
    //   the registration of "2D interpolation" (tabs).
    RegisterInterpolation2Dim();
    // ---- end of the tab units' start-up ----

    // A save beyond the file-size limit then fails and is reported like any
    // failed save, instead of ending the program with its unsaved edits.
    Collection::IgnoreFileSizeSignal();

    // 2. Application object, main window, event loop.
    TApplication application(argc, argv);
    // Qt has taken its own options out of argc and argv by now. The name is
    // taken as bytes: Qt's own decoding would turn bytes that are not UTF-8
    // into U+FFFD, which names another file.
    TFormMain formMain(argc > 1 ? SafeFile::FromBytes(argv[1]) : QString());
    formMain.show();
    const int exitCode = application.exec();

    // 3. End of the program: the renderer pool stops its workers here (plotting).
    return exitCode;
}
