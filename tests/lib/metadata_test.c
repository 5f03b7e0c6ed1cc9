/* What a loaded module tells through the public header: name, version, counts,
 * one-pass duration, passes, and the instruments of both kinds, the V.2 ones
 * as the conversion leaves them. Usage: metadata_test FIXTURE_DIR */
#include "check.h"
#include "tamzel/tamzel.h"

/* Loads small fixture songs and compares what the public getters report with values worked out by
   hand. main stores the fixture directory here before any test runs, because load builds its paths
   from it. Each test loads its own module, stops early if that fails, and frees the module at the
   end, so the tests do not depend on one another. A mismatch is counted and the test goes on;
   check_finish turns the count into the exit status. */
static const char* fixtures;

/* Returns NULL after printing the reason, so callers check the result before using it. The caller
   frees the module. */
static tamzel_module* load(const char* name)
{
    char path[4096];
    tamzel_module* module = NULL;
    const tamzel_error error = tamzel_load_file(check_path(path, sizeof path, fixtures, name), &module);
    if (error != TAMZEL_OK)
        fprintf(stderr, "cannot load %s: %s\n", path, tamzel_error_text(error));
    return module;
}

static void test_summary(void)
{
    /* Durations by hand: the first row is read on tick 5 at speed 6, a row
     * lasts speed ticks, and the pass ends when the song comes back to a step
     * it entered before (the fixture writer lays out each song). */
    static const struct {
        /* The v2 pass is 5 ticks before the first row plus two steps of 96, 197 in all; kvrn has
           one such step, giving 101. v3 adds three steps of 64 to its first 96: 5 + 96 + 192 =
           293. It counts 5 steps although the song plays only four of them. */
        const char* file;
        const char* name;
        tamzel_format format;
        uint32_t steps, tracks, tables;
        uint64_t pass_ticks;
        double seconds;
    } cases[] = {
        {"v3.vlm", "Lib fixture V3", TAMZEL_FORMAT_V3, 5, 4, 2, 293, 5.86},
        {"v2.vlm", "Lib fixture V2", TAMZEL_FORMAT_V2, 2, 2, 2, 197, 3.94},
        {"kvrn.vlm", "Lib fixture KVRN", TAMZEL_FORMAT_KVRN, 1, 1, 0, 101, 2.02},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        tamzel_module* m = load(cases[i].file);
        fprintf(stderr, "-- %s\n", cases[i].file);
        if (!CHECK(m != NULL))
            continue;
        CHECK_EQ_STR(tamzel_module_name(m), cases[i].name);
        CHECK_EQ_U64(tamzel_module_format(m), cases[i].format);
        CHECK_EQ_U64(tamzel_module_steps(m), cases[i].steps);
        CHECK_EQ_U64(tamzel_module_tracks(m), cases[i].tracks);
        CHECK_EQ_U64(tamzel_module_synth_tables(m), cases[i].tables);
        CHECK_EQ_U64(tamzel_module_duration_ticks(m), cases[i].pass_ticks);
        /* Compared within a margin because values such as 5.86 have no exact double; 293 ticks at
           50 a second give 5.86. */
        CHECK(tamzel_module_duration_seconds(m) > cases[i].seconds - 1e-9 &&
              tamzel_module_duration_seconds(m) < cases[i].seconds + 1e-9);
        CHECK_EQ_U64(tamzel_module_ticks_for_passes(m, 1), cases[i].pass_ticks);
        /* No passes means no ticks at all, not even the 5 before the first row. */
        CHECK_EQ_U64(tamzel_module_ticks_for_passes(m, 0), 0);
        tamzel_module_free(m);
    }
}

static void test_later_passes_repeat_the_loop(void)
{
    /* v3 plays steps 0 1 2 3 and then loops over 1 2 3 (192 ticks a pass). */
    tamzel_module* m = load("v3.vlm");
    if (!CHECK(m != NULL))
        return;
    /* Only the first pass includes the lead-in and step 0. Each later one adds the loop's three
       steps of 64 ticks, so two passes take 485 ticks and five take 1061. */
    CHECK_EQ_U64(tamzel_module_ticks_for_passes(m, 2), 293 + 192);
    CHECK_EQ_U64(tamzel_module_ticks_for_passes(m, 5), 293 + 4 * 192);
    tamzel_module_free(m);
}

static void test_instruments(void)
{
    tamzel_module* m = load("v3.vlm");
    tamzel_instrument in;
    if (!CHECK(m != NULL))
        return;

    /* The struct is uninitialised before this call, so the fields read below, the zero included,
       must have been written by it. */
    CHECK_EQ_U64(tamzel_module_instrument(m, 1, &in), TAMZEL_OK);
    CHECK_EQ_U64(in.number, 1);
    CHECK_EQ_U64(in.kind, TAMZEL_INSTRUMENT_SAMPLE);
    CHECK_EQ_STR(in.sample.name, "ring");
    CHECK_EQ_U64(in.sample.length, 1000);     /* 500 words */
    CHECK_EQ_U64(in.sample.loop_start, 200);  /* bytes, as stored */
    /* The loop runs to the end of the sample: 200 + 800 = 1000. Loop start is already in bytes, so
       doubling it like the two lengths would push the loop past the end. */
    CHECK_EQ_U64(in.sample.loop_length, 800); /* 400 words */
    CHECK_EQ_U64(in.sample.volume, 50);
    CHECK_EQ_U64(in.synth.volume, 0); /* the other kind reads 0 */

    CHECK_EQ_U64(tamzel_module_instrument(m, 2, &in), TAMZEL_OK);
    CHECK_EQ_U64(in.kind, TAMZEL_INSTRUMENT_SYNTH);
    CHECK_EQ_U64(in.synth.wave_table, 0);
    /* Wave length is stored in words and doubled to bytes, unlike the curve lengths further down,
       which come out as stored. */
    CHECK_EQ_U64(in.synth.wave_length, 32); /* 16 words */
    CHECK_EQ_U64(in.synth.adsr_control, 2);
    CHECK_EQ_U64(in.synth.adsr_table, 1);
    CHECK_EQ_U64(in.synth.adsr_length, 40); /* curve lengths are not doubled */
    CHECK_EQ_U64(in.synth.adsr_speed, 2);
    CHECK_EQ_U64(in.synth.lfo_control, 2);
    CHECK_EQ_U64(in.synth.lfo_depth, 6);
    CHECK_EQ_U64(in.synth.lfo_length, 64);
    CHECK_EQ_U64(in.synth.lfo_delay, 3);
    CHECK_EQ_U64(in.synth.eg_length, 16);
    CHECK_EQ_U64(in.synth.eg_delay, 1);
    CHECK_EQ_U64(in.synth.eg_speed, 3);
    CHECK_EQ_U64(in.synth.fx_control, 1);
    CHECK_EQ_U64(in.synth.fx_speed, 2);
    CHECK_EQ_U64(in.synth.fx_delay, 4);
    CHECK_EQ_U64(in.synth.mod_control, 2);
    CHECK_EQ_U64(in.synth.mod_table, 1);
    CHECK_EQ_U64(in.synth.mod_speed, 2);
    CHECK_EQ_U64(in.synth.mod_delay, 5);
    CHECK_EQ_U64(in.synth.mod_length, 12);
    CHECK_EQ_U64(in.synth.volume, 48);
    /* The struct last held instrument 1, so an empty name also shows that "ring" was cleared and
       not left over. */
    CHECK_EQ_STR(in.sample.name, "");

    /* An instrument the song leaves empty is a sample of length 0. */
    CHECK_EQ_U64(tamzel_module_instrument(m, 15, &in), TAMZEL_OK);
    CHECK_EQ_U64(in.kind, TAMZEL_INSTRUMENT_SAMPLE);
    CHECK_EQ_U64(in.sample.length, 0);

    {
        /* Valid numbers run from 1 to 15, so 0 and 16 are the nearest misses on either side. */
        static const int outside[] = {0, 16, -1, 1000};
        size_t i;
        for (i = 0; i < sizeof outside / sizeof outside[0]; ++i) {
            /* A marker put back before each call; finding it afterwards shows that a refused call
               did not write to the number. */
            in.number = 77;
            CHECK_EQ_U64(tamzel_module_instrument(m, outside[i], &in), TAMZEL_ERROR_INVALID_ARGUMENT);
            CHECK_EQ_U64(in.number, 77); /* untouched */
        }
    }
    CHECK_EQ_U64(tamzel_module_instrument(m, 1, NULL), TAMZEL_ERROR_INVALID_ARGUMENT);
    CHECK_EQ_U64(tamzel_module_instrument(NULL, 1, &in), TAMZEL_ERROR_INVALID_ARGUMENT);
    tamzel_module_free(m);
}

/* Instrument 1 is the converted synth and instrument 2 a plain sample, the reverse of the order in
   v3.vlm. */
static void test_version2_synth_after_conversion(void)
{
    /* The old record has no FX and MOD: they come out switched off. */
    tamzel_module* m = load("v2.vlm");
    tamzel_instrument in;
    if (!CHECK(m != NULL))
        return;
    CHECK_EQ_U64(tamzel_module_instrument(m, 1, &in), TAMZEL_OK);
    CHECK_EQ_U64(in.kind, TAMZEL_INSTRUMENT_SYNTH);
    CHECK_EQ_U64(in.synth.adsr_length, 40);
    CHECK_EQ_U64(in.synth.lfo_delay, 3);
    /* The lfo, eg and adsr values come from the old record, while the fx and mod ones further down
       are filled in by the conversion. */
    CHECK_EQ_U64(in.synth.lfo_speed, 1);
    CHECK_EQ_U64(in.synth.eg_control, 2);
    CHECK_EQ_U64(in.synth.eg_length, 16);
    CHECK_EQ_U64(in.synth.eg_delay, 1);
    CHECK_EQ_U64(in.synth.eg_speed, 3);
    CHECK_EQ_U64(in.synth.volume, 48);
    CHECK_EQ_U64(in.synth.fx_control, 0);
    /* Switched off means control 0; the speed still comes out as 1, not 0. */
    CHECK_EQ_U64(in.synth.fx_speed, 1);
    CHECK_EQ_U64(in.synth.mod_control, 0);
    CHECK_EQ_U64(in.synth.mod_speed, 1);
    CHECK_EQ_U64(in.synth.mod_length, 0);
    CHECK_EQ_U64(tamzel_module_instrument(m, 2, &in), TAMZEL_OK);
    CHECK_EQ_U64(in.kind, TAMZEL_INSTRUMENT_SAMPLE);
    CHECK_EQ_STR(in.sample.name, "old");
    tamzel_module_free(m);
}

/* The getters accept a NULL module and answer with an empty value of their own type: an empty
   string, TAMZEL_FORMAT_NONE or 0. */
static void test_null_module_reads_empty(void)
{
    CHECK_EQ_STR(tamzel_module_name(NULL), "");
    CHECK_EQ_U64(tamzel_module_format(NULL), TAMZEL_FORMAT_NONE);
    CHECK_EQ_U64(tamzel_module_steps(NULL), 0);
    CHECK_EQ_U64(tamzel_module_duration_ticks(NULL), 0);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: metadata_test FIXTURE_DIR\n");
        return 2;
    }
    /* Has to come before the tests, since load reads it. */
    fixtures = argv[1];
    test_summary();
    test_later_passes_repeat_the_loop();
    test_instruments();
    test_version2_synth_after_conversion();
    test_null_module_reads_empty();
    return check_finish();
}
