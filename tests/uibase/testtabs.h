// Small tab classes standing in for the real tabs in the shell tests.
#pragma once

#include "base/exception.h"
#include "uibase/guitabbase.h"
#include "xml/xmlUtil.h"

#include <QLineEdit>

// Keeps its one value in the attribute "text" of its element, written at
// every edit, as real tabs do with their data.
class TTestTabA : public TGuiTab {
    Q_OBJECT

public:
    static inline int Alive = 0; // instances not yet destroyed
    XML::TElement* ElementSeen;  // Element as the own constructor found it
    QLineEdit* Edit;

    TTestTabA(QWidget* owner, XML::TElement* element)
        : TGuiTab(owner, element), ElementSeen(Element), Edit(new QLineEdit(this)) {
        Edit->setText(QString::fromStdString(Element->GetAttribute("text")));
        connect(Edit, &QLineEdit::textChanged, this,
                [this](const QString& text) { Element->SetAttribute("text", text.toStdString()); });
        ++Alive;
    }
    ~TTestTabA() override { --Alive; }
};

class TTestTabB : public TGuiTab {
    Q_OBJECT

public:
    TTestTabB(QWidget* owner, XML::TElement* element) : TGuiTab(owner, element) {}
};

// Its creation fails, as a tab does whose element holds something it cannot
// read; like a real tab it has already added defaults to its element by then.
class TFailingTab : public TGuiTab {
    Q_OBJECT

public:
    TFailingTab(QWidget* owner, XML::TElement* element) : TGuiTab(owner, element) {
        Element->SetAttribute("text", "default");
        Element->AddChild(std::make_unique<XML::TElement>("DEFAULTS"));
        throw Exception("Broken tab!");
    }
};
