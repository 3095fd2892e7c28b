/*
 * Holds the committed marks and one picture of the current state. Push and redo paint onto that
 * picture directly, while undo rebuilds it from the clean screen. m_active counts the marks shown;
 * those past it are redo entries.
 */
#include "annotationhistory.h"

namespace quindo::capture {

AnnotationHistory::AnnotationHistory(QImage clean)
{
    reset(std::move(clean));
}

void AnnotationHistory::reset(QImage clean)
{
    m_clean = std::move(clean);
    m_marks.clear();
    m_active = 0;
    m_current = m_clean;
}

void AnnotationHistory::push(std::unique_ptr<Annotation> mark)
{
    if (!mark)
        return;
    // With five marks and two undone, the last two are dropped before the new mark is added.
    m_marks.resize(m_active);
    mark->paint(m_current);
    m_marks.push_back(std::move(mark));
    m_active = m_marks.size();
}

bool AnnotationHistory::undo()
{
    if (m_active == 0)
        return false;
    --m_active;
    recompose();
    return true;
}

bool AnnotationHistory::redo()
{
    if (m_active >= m_marks.size())
        return false;
    m_marks[m_active]->paint(m_current);
    ++m_active;
    return true;
}

qsizetype AnnotationHistory::marksMemory() const
{
    qsizetype bytes = 0;
    for (const auto &mark : m_marks)
        bytes += mark->memoryBytes();
    return bytes;
}

void AnnotationHistory::recompose()
{
    m_current = m_clean;
    for (size_t i = 0; i < m_active; ++i)
        m_marks[i]->paint(m_current);
}

} // namespace quindo::capture
