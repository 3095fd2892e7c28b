#pragma once

#include "capture/annotation.h"

#include <QImage>

#include <memory>
#include <vector>

namespace quindo::capture {

// The marks of a capture with undo and redo. Entry 1 (histPos 1) is the
// clean screen; each mark adds an entry. Only the marks are kept, and one
// picture of the current state, so the memory does not grow with a
// screen-sized picture per step.
class AnnotationHistory
{
public:
    explicit AnnotationHistory(QImage clean = QImage());

    void reset(QImage clean);
    // Commits a mark; redo entries beyond the current one are dropped.
    void push(std::unique_ptr<Annotation> mark);
    // Back one entry; false (and nothing changes) at the clean screen.
    bool undo();
    // Forward one entry; false when there is nothing to redo.
    bool redo();

    // histPos and histTop, counted from 1.
    int histPos() const { return int(m_active) + 1; }
    int histTop() const { return int(m_marks.size()) + 1; }

    const QImage &clean() const { return m_clean; }
    // The clean screen with the marks up to the current entry.
    const QImage &current() const { return m_current; }
    // The marks' own memory, without the two pictures.
    qsizetype marksMemory() const;

private:
    void recompose();

    QImage m_clean;
    QImage m_current;
    std::vector<std::unique_ptr<Annotation>> m_marks;
    size_t m_active = 0;
};

} // namespace quindo::capture
