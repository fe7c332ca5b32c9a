// The paraphrase fixture: short notes, each with a question that says the same in other words, which the encoder
// must rank first for it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ombrel::test {

// (question, note)
inline const std::vector<std::pair<std::string, std::string>> kParaphrases{
    {"Car makes a grinding noise when braking",
     "Mechanic said the brake pads are worn and need replacing before winter."},
    {"How do I bake bread at home?", "Mix flour, water, yeast and salt, let the dough rise, then bake the loaf."},
    {"When is the tax return due?", "Quarterly tax filing deadline is the fifteenth of April."},
    {"My laptop battery drains too fast", "The notebook's battery only lasts an hour before it needs charging."},
    {"Tips for sleeping better", "Keep the bedroom dark and cool and go to bed at the same time every night."},
    {"Planning a trip to Japan", "We will visit Tokyo and Kyoto for two weeks in spring to see the cherry blossoms."},
    {"The dog needs a vet appointment", "Book a check-up for the puppy at the animal clinic next week."},
    {"Learning to play the guitar", "Practise chords and strumming for twenty minutes every day on the acoustic."},
};

}  // namespace ombrel::test
