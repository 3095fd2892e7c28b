#pragma once

#include "platform/hotkey.h"

#include <vector>

namespace quindo::fakes {

// A hot key without a desktop. Tests set `refuse` to have grabs fail, read
// the grabs asked for from `grabs`, and press the key with press().
class FakeHotKey final : public platform::HotKey
{
public:
    bool refuse = false;
    // A desktop without global keys where false.
    bool allows = true;
    std::vector<int> grabs;
    int releases = 0;

    bool grab(int number) override
    {
        grabs.push_back(number);
        m_number = refuse ? 0 : number;
        return !refuse;
    }
    void release() override
    {
        ++releases;
        m_number = 0;
    }
    int grabbed() const override { return m_number; }
    bool desktopAllows() const override { return allows; }

    void press() { Q_EMIT pressed(); }

private:
    int m_number = 0;
};

} // namespace quindo::fakes
