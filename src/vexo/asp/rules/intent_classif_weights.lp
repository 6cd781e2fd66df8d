% ─────────────────────────────────────────────────────────────────────────
% intent_classif_weights.lp — one suggested mark kind among the concepts of
% the user's request that are mark kinds. The warning suggested_mark_not_used
% (weights.lp) then favours completions that use it.
% ─────────────────────────────────────────────────────────────────────────
concept_mark_type(K) :- concept(K), markType(K).
1 { suggested_mark(K) : concept_mark_type(K) } 1 :- concept_mark_type(_).
