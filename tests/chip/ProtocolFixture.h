// The protocol object over a strict scripted port, with a clock the test
// moves: every read of it advances it by m_nTick ms.
#pragma once

#include "ScriptedPort.h"
#include "chip/BootloaderProtocol.h"

#include <gtest/gtest.h>

class CProtocolTest : public testing::Test
{
protected:
    void TearDown() override { m_port.Verify(); }

    CScriptedPort m_port;
    uint64_t m_nNow = 0;
    uint64_t m_nTick = 0;
    CBootloaderProtocol m_protocol{m_port, [this] { return m_nNow += m_nTick; }};
};
