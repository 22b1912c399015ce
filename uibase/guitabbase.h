// The base of every function tab and the process-wide registry of tab types.
// A tab is a frame backed by one element of the collection document; it
// refers to that element and never owns it. User-interface thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <cstddef>
#include <ostream>
#include <string>

namespace XML {
class TElement;
}

class TGuiTab;

// What the registry needs of a tab class: its name and a way to create it.
// Build one with `GuiTabClass<T>()`.
struct TGuiTabClass {
    std::string ClassName; // e.g. "TInterpolation1Dim"
    TGuiTab* (*Construct)(QWidget* owner, XML::TElement* element) = nullptr;
};

// One registered tab type.
struct TGuiType {
    TGuiTabClass TabClass;
    QString Name;        // caption of the menu entry and first caption of a new tab
    QString Description; // hint of the menu entry
};

class TGuiTab : public QWidget {
    Q_OBJECT

public:
    // The element of the collection document that holds this tab's data;
    // the document owns it. It is set before a derived constructor runs, so
    // a tab class builds its controls from it in its own constructor.
    XML::TElement* Element = nullptr;

    // The frame, created with the given owner (the main window passes the
    // area of its tab control), with `element` stored in `Element`.
    TGuiTab(QWidget* owner, XML::TElement* element);

    // Writes the samples of what the tab shows as CSV (the table of
    // quovara-cli sample); false, writing nothing, when the tab has none.
    virtual bool WriteSamples(std::ostream& /*out*/) const { return false; }

    // Sets the views of the tab's graphs to its data (View / Fit to Data).
    virtual void FitToData() {}
    // Writes the views of the tab's graphs into its element; the main window
    // calls it just before a save, so panning alone changes no document.
    // Without `write` (the save of an unchanged document, which writes the
    // bytes that were read) it only notes whether the view moved.
    virtual void StoreView(bool write) { (void)write; }

    // Creates a tab of the class through its class reference and gives it its
    // component name (see NextComponentName). Errors of the tab's constructor
    // propagate; the half-built tab is then gone, its number stays used.
    static TGuiTab* Create(const TGuiTabClass& tabClass, QWidget* owner, XML::TElement* element);

    // The next component name of a class: the class name without its leading
    // T followed by a running number per class starting at 1
    // ("Interpolation1Dim1", "Interpolation1Dim2", ...). Numbers are never
    // reused within one run, so deleting a tab leaves a gap.
    static QString NextComponentName(const std::string& className);

    // Appends a type to the registry. Each tab unit calls it once at start-up.
    static void RegisterGuiType(const QString& name, const QString& description,
                                const TGuiTabClass& tabClass);
};

// The class reference of a tab class T, which must be constructible from
// (QWidget* owner, XML::TElement* element) and carry Q_OBJECT.
template <class T> TGuiTabClass GuiTabClass() {
    std::string name = T::staticMetaObject.className();
    if (const auto colons = name.rfind("::"); colons != std::string::npos) name.erase(0, colons + 2);
    return {name, [](QWidget* owner, XML::TElement* element) -> TGuiTab* { return new T(owner, element); }};
}

// Number of registered types.
int GuiTypeCount();
// A copy of the registered type at a 0-based index; an index out of range
// raises Exception.
TGuiType GetGuiType(int index);
// Index of the first registered type whose class name, upper-cased, equals
// `elementName` (element names are stored upper case); -1 when none does.
int FindGuiType(const std::string& elementName);
