#include "uibase/guitabbase.h"

#include "base/exception.h"
#include "ui_GuiTab.h"

#include <QByteArray>

#include <map>
#include <vector>

namespace {

// Filled once during start-up, before the main window exists; only appended to.
std::vector<TGuiType>& GuiTypes() {
    static std::vector<TGuiType> types;
    return types;
}

std::string UpperCase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

} // namespace

TGuiTab::TGuiTab(QWidget* owner, XML::TElement* element) : QWidget(owner), Element(element) {
    Ui::GuiTab layout;
    layout.setupUi(this);
}

TGuiTab* TGuiTab::Create(const TGuiTabClass& tabClass, QWidget* owner, XML::TElement* element) {
    // A tab names itself right after the frame's creation, before it builds
    // its content, so a tab whose creation fails has used up its number too.
    const QString name = NextComponentName(tabClass.ClassName);
    TGuiTab* tab = tabClass.Construct(owner, element);
    tab->setObjectName(name);
    return tab;
}

QString TGuiTab::NextComponentName(const std::string& className) {
    static std::map<std::string, int> counters;
    int& counter = counters.try_emplace(className, 1).first->second;
    const std::string stem = !className.empty() && className.front() == 'T' ? className.substr(1) : className;
    return QString::fromStdString(stem) + QString::number(counter++);
}

void TGuiTab::RegisterGuiType(const QString& name, const QString& description, const TGuiTabClass& tabClass) {
    GuiTypes().push_back({tabClass, name, description});
}

int GuiTypeCount() {
    return int(GuiTypes().size());
}

TGuiType GetGuiType(int index) {
    if (index < 0 || index >= GuiTypeCount())
        throw Exception("Gui type index " + std::to_string(index) + " out of range!");
    return GuiTypes()[std::size_t(index)];
}

int FindGuiType(const std::string& elementName) {
    for (int i = 0; i < GuiTypeCount(); ++i)
        if (UpperCase(GuiTypes()[std::size_t(i)].TabClass.ClassName) == elementName) return i;
    return -1;
}
