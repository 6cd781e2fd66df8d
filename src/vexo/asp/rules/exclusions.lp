% ─────────────────────────────────────────────────────────────────────────
% exclusions.lp — the user's exclusions as weighted soft warnings, heavier
% than every other warning except an implicit time channel.
% ─────────────────────────────────────────────────────────────────────────
#const exclusion_weight = 80.

warning_weight(exclusion_field_scoped, exclusion_weight).
warning_weight(exclusion_discrete, exclusion_weight).
warning_weight(exclusion_markType, exclusion_weight).

% A field not wanted in one slot; the slot "*" excludes nothing here.
warning(exclusion_field_scoped,channel(C,T)) :-
    exclusion_field(D,F,S), S != "*",
    channel(C,T), not empty(channel(C,T)),
    attribute(mark(M,K),S,channel(C,T)),
    attribute(channel(C,T),fieldId,f(D,F)).

% Discrete channels not wanted in marks (the fact's argument is not read).
warning(exclusion_discrete,channel(C,T)) :-
    exclusion_discrete(_),
    attribute(channel(C,T),discrete,1),
    attribute(mark(M,K),_,channel(C,T)).

% Marks of a kind not wanted.
warning(exclusion_markType,mark(M,K)) :- exclusion_markType(K,"*"), mark(M,K).
