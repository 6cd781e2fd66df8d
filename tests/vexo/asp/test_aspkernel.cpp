// The solver wrapper: solver arguments, rule loading from a folder or the
// store, the term functions, assumptions, core minimisation and messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clingo.hh>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vexo/asp/aspkernel.hpp"
#include "vexo/asp/terms.hpp"
#include "vexo/core/errors.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vexo::asp;
using Clingo::Function;
using Clingo::Id;
using Clingo::Number;
using Clingo::String;
using Clingo::Symbol;

// ---- helpers -----------------------------------------------------------------

// Counts solve calls: the solver initialises propagators once per call.
struct SolveCounter : Clingo::Propagator {
    int calls = 0;
    void init(Clingo::PropagateInit& /*init*/) override { ++calls; }
};

// Leaves out the seed and search options that create_control adds, so tests built on it rest on
// clingo's defaults. The undefined-atom warning is off because a rule program grounded alone may
// refer to atoms that other programs define. The logger is empty and 20 is the message limit.
Clingo::Control plain_control() {
    std::vector<const char*> argv{"--warn=no-atom-undefined"};
    return Clingo::Control(Clingo::StringSpan(argv.data(), argv.size()), Clingo::Logger(), 20);
}

// Passes an ASPContext with every grounding, so @contains and the other term functions resolve in
// whatever program is loaded. Several names are grounded in one call, and each part is taken
// without parameters.
void ground_parts(Clingo::Control& ctl, const std::vector<std::string>& names) {
    std::vector<Clingo::Part> parts;
    // A Part keeps the bare character pointer, so the loop must bind name by reference. A copy
    // would die at the end of each turn and leave the pointers dangling when ground() reads them.
    for (const auto& name : names) parts.emplace_back(name.c_str(), Clingo::SymbolSpan{});
    ctl.ground(Clingo::PartSpan{parts.data(), parts.size()}, ASPContext{});
}

// Lists each atom the grounding knows, true or not, so an external that is currently false appears
// as well. The set drops the walk order, so tests that care about order walk symbolic_atoms()
// themselves.
std::set<std::string> atoms_of(const Clingo::Control& ctl) {
    std::set<std::string> out;
    for (const auto& atom : ctl.symbolic_atoms()) out.insert(atom.symbol().to_string());
    return out;
}

Symbol parse(const char* text) {
    return Clingo::parse_term(text);
}

// A missing atom is only recorded as a failure and the test runs on, so the function still has to
// return something. It gives 0, which clingo never uses as a literal, and so avoids dereferencing
// the end iterator.
Clingo::literal_t literal_of(const Clingo::Control& ctl, const char* atom) {
    const auto atoms = ctl.symbolic_atoms();
    auto it = atoms.find(parse(atom));
    EXPECT_NE(it, atoms.end()) << atom;
    return it == atoms.end() ? 0 : it->literal();
}

// Runs one blocking solve without yielding models. With no assumptions the externals count with
// the values they hold at that moment, which lets the minimisation tests see what state
// minimize_core left behind.
bool unsat(Clingo::Control& ctl, const std::vector<Assumption>& assumptions = {}) {
    // The span below only points into this vector, so it needs a name and must live until the
    // solve call has taken it.
    const auto literals = to_symbolic_literals(assumptions);
    auto handle =
        ctl.solve(Clingo::SymbolicLiteralSpan{literals.data(), literals.size()}, nullptr, false, false);
    return handle.get().is_unsatisfiable();
}

// One atom that each rule program with facts contributes.
struct ProgramMark {
    const char* file;
    const char* atom;
};
// Each atom must come from its own file alone: the embedded-program test grounds one part at a
// time and expects the marks of all the other files to be absent. A new entry has to keep to that.
const ProgramMark kProgramMarks[] = {
    {"weights.lp", "spatial(x)"},
    {"field.lp", "field(f(0,0))"},
    {"data.lp", "data(rd(0))"},
    {"channel.lp", "channelType(numeric)"},
    {"color.lp", "colorPalette(cp1000)"},
    {"coordinates.lp", "mark_coord(sector,\"POLAR\")"},
    {"shape.lp", "shapePalette(sp1001)"},
    {"mark.lp", "markType(point)"},
    {"exclusions.lp", "warning_weight(exclusion_markType,80)"},
};

// A scratch folder for one test, removed with its contents when the object goes out of scope. The
// path depends only on the process and the test name, so two objects alive in the same test would
// share one folder. The loops that need several therefore create one per turn.
class TempDir {
public:
    TempDir() {
        // The process id keeps test processes running side by side apart. current_test_info() is
        // null outside a running test, so a TempDir can't be a global object.
        path_ = fs::temp_directory_path() /
                ("vexo-asp-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left, since copy_rules
        // fails on a file that already exists.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Copies the flat rules source folder, leaving out one file name if asked. copy_file has no
// overwrite option here, so the target must not hold a file of the same name yet.
void copy_rules(const fs::path& to, const std::string& except = "") {
    for (const auto& entry : fs::directory_iterator(VEXO_ASP_RULES_SOURCE_DIR)) {
        if (entry.path().filename() != except) fs::copy_file(entry.path(), to / entry.path().filename());
    }
}

// ---- solver control ----------------------------------------------------------

TEST(SolverArguments, SevenOrEightInTheFixedOrder) {
    const std::vector<std::string> seven = {"--sign-def=rnd",          "--rand-freq=0.9", "--seed=0",
                                            "--opt-mode=opt",          "--models=0",      "--project=1",
                                            "--warn=no-atom-undefined"};
    // A seed of 0 is a seed like any other: it is written as --seed=0 and does not count as "none
    // given", which would draw one.
    EXPECT_EQ(solver_arguments(std::int64_t{0}, false), seven);

    auto eight = seven;
    eight[2] = "--seed=42";
    eight.emplace_back("--parallel-mode=2,compete");
    // Leaving out the second argument asks for the parallel search, which adds the eighth argument
    // at the end and moves none of the others.
    EXPECT_EQ(solver_arguments(std::int64_t{42}), eight);
    EXPECT_EQ(solver_arguments(std::string("42"), true), eight);  // a text is written unchanged
}

// Without a seed one is drawn on each call. The fifty rounds check the range on every draw, while
// the other arguments have to stay in their places.
TEST(SolverArguments, DrawnSeedsLieInOneToAMillion) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const auto arguments = solver_arguments(std::nullopt, false);
        ASSERT_EQ(arguments.size(), 7u);
        EXPECT_EQ(arguments[0], "--sign-def=rnd");
        EXPECT_EQ(arguments[1], "--rand-freq=0.9");
        ASSERT_EQ(arguments[2].rfind("--seed=", 0), 0u);
        // "--seed=" is seven characters long, so substr(7) leaves just the digits.
        const long long seed = std::stoll(arguments[2].substr(7));
        EXPECT_GE(seed, 1);
        EXPECT_LE(seed, 1000000);
        seen.insert(arguments[2]);
    }
    // One distinct value in fifty draws would mean a fixed seed. Asking for more than one is
    // enough and leaves room for chance repeats.
    EXPECT_GT(seen.size(), 1u);
}

TEST(CreateControl, TheSolverReceivesTheArguments) {
    // Reads the setting back from the solver's own configuration, so the test shows that the
    // arguments were understood and not merely passed on.
    const auto value = [](Clingo::Control& ctl, const char* group, const char* key) {
        return ctl.configuration()[group][key].value();
    };
    Clingo::Control parallel = create_control(std::int64_t{42});
    EXPECT_EQ(value(parallel, "solver", "seed"), "42");
    EXPECT_EQ(value(parallel, "solver", "sign_def"), "rnd");
    EXPECT_EQ(value(parallel, "solve", "parallel_mode"), "2,compete");
    EXPECT_EQ(value(parallel, "solve", "opt_mode"), "opt");
    EXPECT_EQ(value(parallel, "solve", "models"), "0");

    Clingo::Control single = create_control(std::int64_t{0}, false);
    EXPECT_EQ(value(single, "solver", "seed"), "0");
    // The solver reports the thread count followed by a mode. Only the count of one matters here,
    // so just the prefix is compared.
    EXPECT_EQ(value(single, "solve", "parallel_mode").substr(0, 2), "1,");

    // A text seed goes into the argument unchanged, so nothing turns it down before the solver
    // itself parses it while the control is created.
    EXPECT_ANY_THROW(create_control(std::string("not-a-number")));
}

// ---- rule loading ------------------------------------------------------------

TEST(RulesDir, IsTheRulesFolderBesideTheLibrary) {
    const fs::path dir = get_rules_dir();
    EXPECT_TRUE(dir.is_absolute());
    EXPECT_EQ(dir.filename(), "rules");
    // canonical() resolves symbolic links and dot segments in the build's path, so the comparison
    // needs get_rules_dir() to return a resolved path too.
    EXPECT_EQ(dir.parent_path(), fs::canonical(VEXO_LIBRARY_DIR) / "vexo");
    // The build copies the programs there, so loading reads that folder.
    for (const auto& name : RULE_FILES()) EXPECT_TRUE(fs::is_regular_file(dir / name)) << name;
}

TEST(LoadRules, EmbeddedProgramsArePartsNamedAfterTheirFiles) {
    TempDir temp;
    const fs::path regular_file = temp.path() / "rules";
    { std::ofstream(regular_file) << "% not a folder\n"; }
    // Both a path that does not exist and a path that is a regular file count as "no rules folder"
    // and make load_rules turn to the embedded store.
    for (const std::string& dir : {(temp.path() / "missing").string(), regular_file.string()}) {
        {
            Clingo::Control ctl = plain_control();
            load_rules(ctl, dir);
            ground_parts(ctl, {"base"});
            EXPECT_TRUE(atoms_of(ctl).empty()) << dir;  // nothing went into "base"
        }
        for (const auto& mark : kProgramMarks) {
            // Each mark gets a fresh control because atoms stay in a control once grounded.
            // Reusing one would make the marks of earlier parts show up in the absence check
            // below.
            Clingo::Control ctl = plain_control();
            load_rules(ctl, dir);
            ground_parts(ctl, {mark.file});
            const auto atoms = atoms_of(ctl);
            EXPECT_EQ(atoms.count(mark.atom), 1u) << mark.file;
            for (const auto& other : kProgramMarks) {
                if (std::string(other.file) != mark.file) {
                    EXPECT_EQ(atoms.count(other.atom), 0u) << mark.file;
                }
            }
        }
    }
}

TEST(LoadRules, FolderProgramsGoIntoBaseAndTheSampleIsNeverLoaded) {
    TempDir temp;
    copy_rules(temp.path());
    // The link is placed beside the temporary folder, not in it, so the folder holds rule files
    // only. TempDir does not clean it up, hence the removal at the end of the test.
    fs::create_directory_symlink(temp.path(),
                                 temp.path().parent_path() / (temp.path().filename().string() + "-link"));
    const fs::path link = temp.path().parent_path() / (temp.path().filename().string() + "-link");
    const fs::path relative = fs::relative(temp.path());
    // The same folder is reached by its absolute path, through a symbolic link and relative to the
    // working directory. All three must be recognised as a folder and load the same programs.
    for (const fs::path& dir : {temp.path(), link, relative}) {
        Clingo::Control ctl = plain_control();
        load_rules(ctl, dir.string());
        ground_parts(ctl, {"base"});
        const auto atoms = atoms_of(ctl);
        for (const auto& mark : kProgramMarks)
            EXPECT_EQ(atoms.count(mark.atom), 1u) << dir << " " << mark.file;
        // The whole source folder was copied, the sample included, so this atom would appear if
        // load_rules took every .lp file it finds instead of its fixed list.
        EXPECT_EQ(atoms.count("viz(viz_1)"), 0u) << dir;
    }
    // remove() on a symbolic link deletes the link and leaves the folder behind it for TempDir to
    // delete.
    fs::remove(link);
}

// Shows the load order through failures: when two files are missing, the one reported is the one
// that loads first. With weights.lp and coordinates.lp both gone weights.lp is named, so the order
// is not alphabetical.
TEST(LoadRules, FilesLoadInOrderUpToTheFirstMissingOne) {
    struct Case {
        std::vector<std::string> removed;
        std::string reported;
    };
    const Case cases[] = {
        {{"coordinates.lp"}, "coordinates.lp"},
        {{"coordinates.lp", "mark.lp"}, "coordinates.lp"},
        {{"exclusions.lp", "color.lp"}, "color.lp"},
        {{"weights.lp", "coordinates.lp"}, "weights.lp"},
    };
    for (const auto& c : cases) {
        TempDir temp;
        copy_rules(temp.path());
        for (const auto& name : c.removed) fs::remove(temp.path() / name);
        // A later program with a syntax error is never read.
        { std::ofstream(temp.path() / "shape.lp", std::ios::trunc) << "this is ( not a program\n"; }
        std::vector<std::string> messages;
        std::vector<const char*> argv{"--warn=no-atom-undefined"};
        // The exception is only checked for being thrown. Which file was at fault shows in the
        // solver's messages, so this control gets a logger that collects them, unlike
        // plain_control().
        Clingo::Control ctl(
            Clingo::StringSpan(argv.data(), argv.size()),
            [&](Clingo::WarningCode, const char* message) { messages.emplace_back(message); }, 20);
        EXPECT_ANY_THROW(load_rules(ctl, temp.path().string()));
        std::string log;
        for (const auto& message : messages) log += message;
        EXPECT_NE(log.find("could not be opened"), std::string::npos) << log;
        EXPECT_NE(log.find((temp.path() / c.reported).string()), std::string::npos) << log;
        // Had loading gone on after the missing file, the broken shape.lp or a second missing file
        // would have left its name in the log.
        for (const char* later : {"mark.lp", "shape.lp", "exclusions.lp"}) {
            if (c.reported != later) {
                EXPECT_EQ(log.find(later), std::string::npos) << log;
            }
        }
    }
}

// ---- term functions ------------------------------------------------------------

TEST(TermFunctions, TextTestsFoldCaseAndFallBackToZero) {
    struct Case {
        // The three text tests share this signature and need no object, so one table of plain
        // function pointers covers them all.
        Symbol (*function)(const TermArg&, const TermArg&);
        TermArg string;
        TermArg other;
        int expected;
    };
    // A clingo symbol has text only if it is a string: Number(5) against "5" gives 0, and so does
    // the constant count against "count". A number is refused even for an empty prefix, which any
    // real text would match. A plain C++ value is turned into text first, so 1234 becomes "1234"
    // and contains "23".
    const Case cases[] = {
        {&ASPContext::contains, String("Total COUNT of rows"), String("count"), 1},
        {&ASPContext::contains, String("temperature"), String("count"), 0},
        {&ASPContext::contains, String("EMPTY"), String("count"), 0},
        {&ASPContext::contains, String(""), String(""), 1},
        {&ASPContext::contains, String("abc"), String(""), 1},
        {&ASPContext::contains, Number(5), String("5"), 0},
        {&ASPContext::contains, String("5"), Number(5), 0},
        {&ASPContext::contains, Id("count"), String("count"), 0},
        {&ASPContext::contains, String("Ärger"), String("ä"), 1},
        {&ASPContext::contains, "Row COUNT", "count", 1},  // plain values give their own text
        {&ASPContext::contains, 1234, "23", 1},
        {&ASPContext::starts_with, String("Hello"), String("hE"), 1},
        {&ASPContext::starts_with, String("Hello"), String("lo"), 0},
        {&ASPContext::starts_with, String(""), String(""), 1},
        {&ASPContext::starts_with, Number(1), String(""), 0},
        {&ASPContext::ends_with, String("Hello"), String("LO"), 1},
        {&ASPContext::ends_with, String("Hello"), String("He"), 0},
        {&ASPContext::ends_with, String("x"), String(""), 1},
        {&ASPContext::ends_with, String("lo"), String("hello"), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.function(c.string, c.other), Number(c.expected))
            << c.string.text().value_or("<no text>") << " / " << c.other.text().value_or("<no text>");
    }
}

TEST(TermFunctions, LengthAndLowerCase) {
    // Length counts code points, not bytes: this word takes six bytes in UTF-8 and gives 5.
    EXPECT_EQ(ASPContext::str_length(String("héllo")), Number(5));
    EXPECT_EQ(ASPContext::str_length(String("")), Number(0));
    EXPECT_EQ(ASPContext::str_length(String("\xF0\x9F\x99\x82!")), Number(2));  // one code point above U+FFFF
    EXPECT_EQ(ASPContext::str_length(Number(12345)), Number(0));
    EXPECT_EQ(ASPContext::str_lower(String("UNDEFINED")), String("undefined"));
    EXPECT_EQ(ASPContext::str_lower(String("A-1_B! 9")), String("a-1_b! 9"));
    EXPECT_EQ(ASPContext::str_lower(Number(3)), String(""));
    EXPECT_EQ(ASPContext::str_lower(Id("abc")), String(""));
    // Full mappings: capital I with dot above becomes two code points, and a
    // word-final capital sigma becomes final sigma.
    EXPECT_EQ(ASPContext::str_lower(String("\xC4\xB0")), String("i\xCC\x87"));
    // The lowered letter is an i followed by a combining dot, three bytes but two code points, so
    // lowering a text can change its length.
    EXPECT_EQ(ASPContext::str_length(ASPContext::str_lower(String("\xC4\xB0"))), Number(2));
    EXPECT_EQ(ASPContext::str_lower(String("\xCE\xA3\xCE\x91\xCE\xA3")), String("\xCF\x83\xCE\xB1\xCF\x82"));
}

// Goes through the whole path from rule text to result: the grounder meets @name, asks the
// context, and the returned symbol becomes the atom's argument. For instance @str_lower(3) has no
// text to lower and yields c("").
TEST(TermFunctions, GroundingCallsThemByName) {
    Clingo::Control ctl = plain_control();
    ctl.add("base", {},
            "a(@contains(\"Mean Count\",\"count\")). b(@str_length(\"h\xC3\xA9llo\")). c(@str_lower(3)). "
            "d(@starts_with(\"Value\",\"VAL\")). e(@ends_with(\"x\",\"y\")).");
    ground_parts(ctl, {"base"});
    const auto atoms = atoms_of(ctl);
    for (const char* atom : {"a(1)", "b(5)", "c(\"\")", "d(1)", "e(0)"})
        EXPECT_EQ(atoms.count(atom), 1u) << atom;

    Clingo::Control arity = plain_control();
    arity.add("base", {}, "a(@contains(\"x\")).");
    // The error arises inside a callback from the grounder, yet it must leave ground() with its
    // own type, so callers can tell a wrong argument count from an unknown function name.
    EXPECT_THROW(ground_parts(arity, {"base"}), vexo::TypeError);

    Clingo::Control unknown = plain_control();
    unknown.add("base", {}, "a(@reverse(\"x\")).");
    EXPECT_THROW(ground_parts(unknown, {"base"}), vexo::AttributeError);
}

// ---- assumptions and messages ----------------------------------------------------

constexpr const char* kRelaxProgram = R"(
#external relaxed("geo_x_must_be_longitude",mark("m",point)).
#external relaxed("Data is missing an id",rd(1)).
#external relaxed(const_id,x).
#external relax(a,b,c).
relaxed(defined_by_rule).
description("geo_x_must_be_longitude","Use longitude on x.").
description(mark_type_sector,"Pie charts are bad.").
description("two_mark_same_name","Unique names.").
description(a,b,c).
description(7,"Seven.").
description(dup,"first").
description("dup","second").
)";

// The program mixes what must be collected with near misses. relaxed(defined_by_rule) is a fact
// and no external, so it yields no assumption, while the three-argument relax external does. A
// description counts only with two arguments.
TEST(CollectAssumptions, RelaxedExternalsAndDescriptions) {
    Clingo::Control ctl = plain_control();
    ctl.add("base", {}, kRelaxProgram);
    ground_parts(ctl, {"base"});
    const auto [assumptions, relaxed_map, descriptions] = collect_assumptions(ctl);

    std::set<std::string> assumed;
    for (const auto& [symbol, value] : assumptions) {
        // Each external is assumed false, meaning its rule is enforced. A solve that fails under
        // these assumptions can then name the rules that clash.
        EXPECT_FALSE(value);
        assumed.insert(symbol.to_string());
    }
    EXPECT_EQ(assumed, (std::set<std::string>{"relaxed(\"geo_x_must_be_longitude\",mark(\"m\",point))",
                                              "relaxed(\"Data is missing an id\",rd(1))",
                                              "relaxed(const_id,x)", "relax(a,b,c)"}));
    // The set above would hide a symbol collected twice, so the plain count is checked as well.
    EXPECT_EQ(assumptions.size(), 4u);
    ASSERT_EQ(relaxed_map.size(), assumptions.size());
    std::size_t i = 0;
    for (const auto& [literal, symbol] : relaxed_map) {
        EXPECT_GT(literal, 0);
        EXPECT_EQ(symbol, assumptions[i++].first);  // the same walk order
    }

    // Keys are plain text whatever the kind of the first argument: a string loses its quotes, a
    // constant gives its name, and the number 7 becomes "7".
    EXPECT_EQ(descriptions.at("geo_x_must_be_longitude"), "Use longitude on x.");
    EXPECT_EQ(descriptions.at("mark_type_sector"), "Pie charts are bad.");
    EXPECT_EQ(descriptions.at("two_mark_same_name"), "Unique names.");
    EXPECT_EQ(descriptions.at("7"), "Seven.");
    EXPECT_FALSE(descriptions.contains("a"));  // three arguments
    // The same key as a constant and as a string: the later atom of the walk wins.
    std::string later;
    // The order in which the two dup atoms are walked is the grounder's affair, so the expected
    // text is found by repeating the walk instead of being written down. Searching for "dup"
    // catches the constant and the string form alike.
    for (const auto& atom : ctl.symbolic_atoms()) {
        if (atom.symbol().match("description", 2) &&
            std::string_view(atom.symbol().to_string()).find("dup") != std::string_view::npos) {
            later = atom.symbol().arguments()[1].string();
        }
    }
    EXPECT_EQ(descriptions.at("dup"), later);
    // Six two-argument descriptions give five keys, because the constant dup and the string "dup"
    // fall together.
    EXPECT_EQ(descriptions.size(), 5u);
}

TEST(CollectAssumptions, NothingRelaxableStillGivesDescriptions) {
    Clingo::Control ctl = plain_control();
    ctl.add("base", {}, "p. description(k,\"text\").");
    ground_parts(ctl, {"base"});
    const auto collected = collect_assumptions(ctl);
    EXPECT_TRUE(collected.assumptions.empty());
    EXPECT_TRUE(collected.relaxed_map.empty());
    EXPECT_EQ(collected.descriptions.at("k"), "text");

    Clingo::Control bad = plain_control();
    bad.add("base", {}, "description(k,5).");
    ground_parts(bad, {"base"});
    // A message that is a number makes the collection fail; it is neither skipped nor turned into
    // text.
    EXPECT_ANY_THROW(collect_assumptions(bad));
}

// Follows a core literal to its id and message. A string id is used as it is, with its description
// or, lacking one, itself as the message. An id that is a constant gives the whole argument list
// as violation(...), and an unknown literal is named by its number.
TEST(ResolveCore, IdsMessagesAndFallbacks) {
    Clingo::Control ctl = plain_control();
    ctl.add("base", {}, kRelaxProgram);
    ground_parts(ctl, {"base"});
    const auto collected = collect_assumptions(ctl);
    // Literal numbers are given out during grounding, so they are looked up in this control and
    // never written as constants.
    const auto geo = literal_of(ctl, "relaxed(\"geo_x_must_be_longitude\",mark(\"m\",point))");
    const auto data = literal_of(ctl, "relaxed(\"Data is missing an id\",rd(1))");
    const auto constant = literal_of(ctl, "relaxed(const_id,x)");

    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const auto resolve = [&](const std::vector<Clingo::literal_t>& core) {
        return resolve_core(core, collected.relaxed_map, collected.descriptions);
    };
    EXPECT_EQ(resolve({geo}), (Pairs{{"geo_x_must_be_longitude", "Use longitude on x."}}));
    // The externals are assumed false, so a core may hold the negated literal. Lookup ignores the
    // sign, whereas the text for an unknown literal keeps it.
    EXPECT_EQ(resolve({-geo}), (Pairs{{"geo_x_must_be_longitude", "Use longitude on x."}}));
    EXPECT_EQ(resolve({data}), (Pairs{{"Data is missing an id", "Data is missing an id"}}));
    EXPECT_EQ(resolve({constant}), (Pairs{{"violation(const_id,x)", "violation(const_id,x)"}}));
    EXPECT_EQ(resolve({99999, -99999}), (Pairs{{"literal_99999", "Unknown literal 99999"},
                                               {"literal_-99999", "Unknown literal -99999"}}));
    EXPECT_EQ(resolve({}), Pairs{});
    // The result follows the core entry by entry, so the order stays and a repeated literal gives
    // a repeated pair.
    EXPECT_EQ(resolve({data, geo, data}), (Pairs{{"Data is missing an id", "Data is missing an id"},
                                                 {"geo_x_must_be_longitude", "Use longitude on x."},
                                                 {"Data is missing an id", "Data is missing an id"}}));
}

// ---- core minimisation -------------------------------------------------------------

// A test is unsatisfiable exactly when it holds C, or holds both A and B.
constexpr const char* kCoreProgram = R"(
#external relaxed(a). #external relaxed(b). #external relaxed(c).
v(c).
v(a) :- not v(b).
v(b) :- not v(a).
:- v(X), not relaxed(X).
)";

class MinimizeCore : public ::testing::Test {
protected:
    // Makes a new control each time, so literals taken before a second build() no longer apply.
    // The counter is registered before the first solve so that no call escapes it; extra adds
    // rules to the shared program.
    void build(const std::string& extra = "") {
        ctl_ = std::make_unique<Clingo::Control>(plain_control());
        ctl_->register_propagator(counter_);
        ctl_->add("base", {}, (std::string(kCoreProgram) + extra).c_str());
        ground_parts(*ctl_, {"base"});
    }
    // The assumption that the named rule is enforced, that is, that its relaxed atom is false.
    Assumption a(const char* name) const { return {Function("relaxed", {Id(name)}), false}; }
    Clingo::literal_t lit(const char* name) const {
        return literal_of(*ctl_, ("relaxed(" + std::string(name) + ")").c_str());
    }
    std::vector<Clingo::literal_t> lits(std::initializer_list<const char*> names) const {
        std::vector<Clingo::literal_t> out;
        for (const char* name : names) out.push_back(lit(name));
        return out;
    }
    // Relaxes or enforces all three rules through the externals' own values, without assumptions.
    // Setting them to true makes the program solvable, a state in which a later reset can be
    // noticed.
    void assign_all(Clingo::TruthValue value) {
        for (const char* name : {"a", "b", "c"}) ctl_->assign_external(a(name).first, value);
    }

    SolveCounter counter_;  // outlives the control it is registered with
    std::unique_ptr<Clingo::Control> ctl_;
};

TEST_F(MinimizeCore, ResultDependsOnTheAssumptionOrderWithOneSolvePerAssumption) {
    build();
    const std::vector<Assumption> abc = {a("a"), a("b"), a("c")};
    ASSERT_TRUE(unsat(*ctl_, abc));
    // The solve just above was counted too, so the counter starts again before the call under
    // test.
    counter_.calls = 0;
    // Giving up a, then b, still fails because v(c) is a fact, so both are dropped. Giving up c as
    // well makes the program solvable, so c alone is kept.
    EXPECT_EQ(minimize_core(*ctl_, lits({"a", "b", "c"}), abc), lits({"c"}));
    EXPECT_EQ(counter_.calls, 3);

    const std::vector<Assumption> cab = {a("c"), a("a"), a("b")};
    // Now c is given up first, and a and b still clash since one of v(a) and v(b) must hold.
    // Relaxing either of them solves the program, so both stay in the core.
    counter_.calls = 0;
    // The core's own order does not matter; the assumptions' order does.
    EXPECT_EQ(minimize_core(*ctl_, lits({"a", "b", "c"}), cab), lits({"a", "b"}));
    EXPECT_EQ(counter_.calls, 3);

    // Every relaxation is false again: the same solve fails as before.
    EXPECT_TRUE(unsat(*ctl_, abc));
    // Without assumptions the externals' own values decide. Had one test left all of them true,
    // this solve would succeed.
    EXPECT_TRUE(unsat(*ctl_));
}

TEST_F(MinimizeCore, ASingleRelaxableViolationIsKeptAfterOneTest) {
    build();
    const std::vector<Assumption> abc = {a("a"), a("b"), a("c")};
    counter_.calls = 0;
    // The core names one assumption, so one solve is enough although three are passed in. The
    // negated literal goes in and the positive one comes out.
    EXPECT_EQ(minimize_core(*ctl_, {-lit("c")}, abc), lits({"c"}));
    EXPECT_EQ(counter_.calls, 1);
}

// An empty core must return before any external is touched. Setting them all to true first makes a
// reset visible, because the program would then fail again.
TEST_F(MinimizeCore, EmptyCoreTouchesNothing) {
    build();
    assign_all(Clingo::TruthValue::True);
    counter_.calls = 0;
    EXPECT_TRUE(minimize_core(*ctl_, {}, {a("a"), a("b"), a("c")}).empty());
    EXPECT_EQ(counter_.calls, 0);
    EXPECT_FALSE(unsat(*ctl_));  // the externals are still true
}

// Differs from the empty core: the literal matches no assumption, so there is nothing to test, but
// the externals are still put back to false and the program fails afterwards.
TEST_F(MinimizeCore, ACoreNamingNoAssumptionSolvesNothingButResets) {
    build();
    assign_all(Clingo::TruthValue::True);
    counter_.calls = 0;
    EXPECT_TRUE(minimize_core(*ctl_, {99999}, {a("a"), a("b"), a("c")}).empty());
    EXPECT_EQ(counter_.calls, 0);
    EXPECT_TRUE(unsat(*ctl_));  // released, then assigned false
}

// The added constraint fails whatever is relaxed, so each of the three tests stays unsatisfiable
// and each assumption is dropped. An empty result from a core that named assumptions thus means
// that no relaxation helps.
TEST_F(MinimizeCore, AHardViolationLeavesNothing) {
    build("fail. :- fail.");
    counter_.calls = 0;
    EXPECT_TRUE(minimize_core(*ctl_, lits({"a", "b", "c"}), {a("a"), a("b"), a("c")}).empty());
    EXPECT_EQ(counter_.calls, 3);
}

// The identities print as clingo prints the same terms of an answer set.
TEST(Terms, IdentitiesPrintAsClingoPrintsThem) {
    // A missing optional drops the argument altogether: channel(ch7) has one argument, not an
    // empty second. The mark name with a quote, a backslash and a line break checks that the
    // escapes match clingo's.
    const struct {
        Term term;
        Symbol symbol;
    } cases[] = {
        {terms::data(4), Function("rd", {Number(4)})},
        {terms::field(1, 3), Function("f", {Number(1), Number(3)})},
        {terms::color_palette(2), Function("colorPalette", {Id("cp2")})},
        {terms::shape_palette(5), Function("shapePalette", {Id("sp5")})},
        {terms::channel(terms::channel_constant(7, "color"), "color"),
         Function("channel", {Id("cch7"), Id("color")})},
        {terms::channel(terms::channel_constant(7, std::nullopt), std::nullopt),
         Function("channel", {Id("ch7")})},
        {terms::mark("say \"hi\" \\ now\n", "point"),
         Function("mark", {String("say \"hi\" \\ now\n"), Id("point")})},
        {terms::mark("a", std::nullopt), Function("mark", {String("a")})},
        {terms::space(), Function("s", {Number(1)})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.term.text(), c.symbol.to_string());
    // Numbers are the model's 64-bit ids, wider than clingo's.
    EXPECT_EQ(terms::data(3000000000).text(), "rd(3000000000)");
    // The letter before "ch" follows the channel's type: n for numeric, s for shape, c for color,
    // and none when there is no type, as in ch7 above.
    EXPECT_EQ(terms::channel_constant(12, "numeric"), "nch12");
    EXPECT_EQ(terms::channel_constant(12, "shape"), "sch12");
    // Lowering covers letters outside ASCII too.
    EXPECT_EQ(terms::mark_name("ÄBC"), "äbc");
}

}  // namespace
