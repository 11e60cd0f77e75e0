// The FM command input of the conversion engine, called directly: volume
// changes and their note, chip reset, unknown commands, register writes.
#include "audio/fm_input.h"
#include "tests/fm_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The engine's chip, made by each test.
fm_chip engine;

// What one command leaves behind: both volumes after the call and the text it wrote to stderr.
struct event_result {
    float left, right;
    std::string err;
};

// Volumes start at 1.0, so a command that leaves them alone returns 1.0 for both. The stderr
// capture must be closed before returning, as gtest allows only one at a time.
event_result event(uint16_t command, uint16_t argument)
{
    event_result r{1.0f, 1.0f, ""};
    testing::internal::CaptureStderr();
    fm_input_event(*engine, command, argument, r.left, r.right);
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

}  // namespace

TEST(FmInput, VolumeChanges)
{
    engine = fm_input_setup(44100);
    // Bit 11 of the command marks a volume change. The low 11 bits of the command give the left
    // volume and those of the argument the right, in units of 1/255. For 0xF9FE/0x1000 that is 510
    // / 255 = 2.0 and 0. Values above 1.0 are not clamped.
    struct {
        uint16_t command, argument;
        float left, right;
        const char *note;
    } cases[] = {
        {0x08FF, 0x0880, 1.0f, (float)(128 / 255.0), "Note: Volume now 1.000000:0.501961.\n"},
        {0x88FF, 0x0880, 1.0f, (float)(128 / 255.0), "Note: Volume now 1.000000:0.501961.\n"},
        {0x0800, 0x00FF, 0.0f, 1.0f, "Note: Volume now 0.000000:1.000000.\n"},
        {0x0FFF, 0xFFFF, (float)(2047 / 255.0), (float)(2047 / 255.0),
         "Note: Volume now 8.027451:8.027451.\n"},
        {0xF9FE, 0x1000, 2.0f, 0.0f, "Note: Volume now 2.000000:0.000000.\n"},
    };
    for (const auto &c : cases) {
        event_result r = event(c.command, c.argument);
        EXPECT_EQ(r.left, c.left) << std::hex << c.command;
        EXPECT_EQ(r.right, c.right) << std::hex << c.command;
        EXPECT_EQ(r.err, c.note) << std::hex << c.command;
    }
    for (int i = 0; i < 512; i++)
        ASSERT_EQ(engine->adlibreg[i], 0) << i;  // no volume change reached the chip
}

TEST(FmInput, UnknownCommandsChangeNothing)
{
    engine = fm_input_setup(44100);
    // Every command here has bit 11 clear and lies above 0x0200, the reset. 0x1000 shows that high
    // bits are not masked off to make it a write to register 0.
    struct {
        uint16_t command, argument;
        const char *warning;
    } cases[] = {
        {0x0201, 0x1234, "Warning: Ignored unknown FM command: 0201/1234\n"},
        {0x1000, 0xABCD, "Warning: Ignored unknown FM command: 1000/ABCD\n"},
        {0x07FF, 0x0000, "Warning: Ignored unknown FM command: 07FF/0000\n"},
        {0xF7FF, 0x00B0, "Warning: Ignored unknown FM command: F7FF/00B0\n"},
    };
    for (const auto &c : cases) {
        event_result r = event(c.command, c.argument);
        EXPECT_EQ(r.err, c.warning);
        EXPECT_EQ(r.left, 1.0f);
        EXPECT_EQ(r.right, 1.0f);
    }
    for (int i = 0; i < 512; i++)
        ASSERT_EQ(engine->adlibreg[i], 0) << i;
}

TEST(FmInput, RegisterWritesAndChipReset)
{
    engine = fm_input_setup(44100);
    // Only the argument's low byte is stored; bit 5 of 0x31 keys channel 0.
    EXPECT_EQ(event(0x00B0, 0x7F31).err, "");
    EXPECT_EQ(engine->adlibreg[0xB0], 0x31);
    EXPECT_EQ(engine->op[0].key_sources, (uint32_t)key_channel);
    EXPECT_EQ(event(0x01FF, 0xFFA5).err, "");
    EXPECT_EQ(engine->adlibreg[0x1FF], 0xA5);

    // Dirties the whole chip and keys channels without rendering, so operators would still be in
    // attack if the reset missed them.
    for (unsigned i = 0; i < 512; i++)
        event((uint16_t)i, 0xFF);
    EXPECT_EQ(event(0x0200, 0x5555).err, "");
    for (int i = 0; i < 512; i++)
        ASSERT_EQ(engine->adlibreg[i], 0) << i;
    // The waveform selections are kept apart from the register file, so they need their own check.
    for (int i = 0; i < 44; i++)
        ASSERT_EQ(engine->wave_sel[i], 0) << i;
    for (const operator_struct &o : engine->op)
        EXPECT_NE(o.env_state, env_attack);
}

TEST(FmInput, OneFrameFromTheChip)
{
    engine = fm_input_setup(8000);
    EXPECT_EQ(engine->int_samplerate, 8000);
    // OPL3 mode must come before the waveform writes: in OPL2 mode waveform 6 would be stored as
    // 2.
    adlib_write(*engine, 0x105, 1);
    write_op(*engine, op_offset(0, false), {0x21, 0, 0xF0, 0, 6});
    write_op(*engine, op_offset(0, true), {0x21, 0, 0xF0, 0, 6});
    adlib_write(*engine, 0xC0, 0x11);  // additive, left only
    // Key-on with F-number 0 gives a phase step of 0, so both operators stay at the start of their
    // waveform.
    adlib_write(*engine, 0xB0, 0x20);
    // Nonzero start values show that the silent right side is really written.
    int16_t left = 1, right = 1;
    fm_input_frame(*engine, left, right);
    // At 8000 Hz the first sample already spans several envelope ticks, so the instant attack
    // reaches full level at once: 4096 from each operator, added.
    EXPECT_EQ(left, 8192);
    EXPECT_EQ(right, 0);
}
